/*
 * Runs ThisDayDataProvider from request to answer: sign in, open the user's cache, pick one stored
 * day, merge it into what is held for today, and choose the items to display. Sign-in is scripted
 * by FakeAuthenticator, while the stored days come from a real suite file written into a temporary
 * folder. The fixture's environment supplies the clock, the random draws, the console and the
 * executor, so a test sets these before it calls loadItems and inspects them afterwards. Later
 * tests call the merge and display rules directly on hand-built groups, with no store involved.
 */
#include "selection/this_day_data_provider.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <latch>
#include <thread>

#include "env/icu_calendar.h"
#include "fake_authenticator.h"
#include "plist/suite_store.h"
#include "store/plist_files.h"
#include "support/call_recorder.h"
#include "support/numbered.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/utc_calendar.h"

namespace hw::selection {
namespace {

using namespace std::chrono_literals;
using Delivery = test::FakeAuthenticator::Delivery;
using store::CalendarDay;
using store::EntryCachedReference;
using test::utc;

// The uid has to match the one given to writeStore, since it prefixes the keys under which the
// summary is stored.
const AuthUser kUser{"u1", "ann@example.test", std::nullopt};

// One journal entry of a day in the store, with its photo addresses.
struct Ref {
  std::string uid;
  // Order matters: the first address alone decides whether the reference is usable, so {"",
  // "b.jpg"} counts as having no photo.
  std::vector<std::string> urls;
};

// One day of the store: its key in the image counts and its shared-entry list.
struct Day {
  // Written day first, then month and year: "day_7.3_2021" is 7 March 2021.
  std::string key;
  // The number does not affect the choice of day: a key with a count of 0 can still be chosen.
  int64_t count = 1;
  // May stay empty: the day is then listed among the days with images but yields no items.
  std::vector<Ref> refs;
};

// Numbering starts at 1, so refsWithPhotos(2) gives e1 with an address ending in 1.jpg and e2 with
// one ending in 2.jpg.
std::vector<Ref> refsWithPhotos(int n) {
  std::vector<Ref> refs;
  for (int i = 1; i <= n; ++i)
    refs.push_back({test::numbered("e", i), {test::numbered("https://p.test/", i) + ".jpg"}});
  return refs;
}

// Keeps the order of the items, so comparing its result checks the sequence as well as the
// content.
std::vector<std::string> uidsOf(const std::vector<ThisDayItem>& items) {
  std::vector<std::string> uids;
  for (const auto& item : items) uids.push_back(item.entryUid);
  return uids;
}

// The paths of a group container in `folder`.
env::Paths containerPaths(const std::filesystem::path& folder) {
  // The suite store is built in a member initializer, before the fixture's constructor body fills
  // t.env.paths, so it needs a paths value of its own.
  env::Paths paths;
  paths.groupContainer = folder;
  return paths;
}

// Shared setup for the provider tests. A test normally calls writeStore, scripts a
// FakeAuthenticator, builds a provider with makeProvider and then calls load. The authenticator is
// declared before the provider in each test, so it is destroyed after the provider that refers to
// it.
class ThisDayDataProviderTest : public ::testing::Test {
 protected:
  // The cache slots come after the calendar, paths and suites, so they receive an environment that
  // is already filled in. Unless a test moves the clock, today is 15 March 2024.
  ThisDayDataProviderTest() {
    t.env.calendar = &calendar;
    t.env.paths.groupContainer = dir.path();
    t.env.suites = &suites;
    slots = std::make_unique<CombinedEntryCacheSlots>(t.env);
    t.clock.set(utc(2024, 3, 15, 10));
  }

  // Writes the user's summary as a real suite file: the image counts and each day's list.
  void writeStore(const std::string& uid, const std::vector<Day>& days) {
    // libplist's set and append calls pass ownership of the child to its parent, so the nodes
    // attached below are not freed one by one.
    plist_t root = plist_new_dict();
    plist_t counts = plist_new_dict();
    for (const auto& day : days) {
      plist_dict_set_item(counts, day.key.c_str(), test::pInt(day.count));
      plist_t list = plist_new_array();
      for (const auto& ref : day.refs) {
        plist_t urls = plist_new_array();
        for (const auto& url : ref.urls)
          plist_array_append_item(urls, plist_new_string(url.c_str()));
        plist_t entry = plist_new_dict();
        // The day key is repeated inside each entry, although the list is already stored under
        // that day.
        plist_dict_set_item(entry, "day", plist_new_string(day.key.c_str()));
        plist_dict_set_item(entry, "uid", plist_new_string(ref.uid.c_str()));
        plist_dict_set_item(entry, "texts", test::pInt(1));
        plist_dict_set_item(entry, "urls", urls);
        plist_array_append_item(list, entry);
      }
      // For uid "u1" and 7 March 2021 the list goes under "u1.day_7.3_2021".
      plist_dict_set_item(root, (uid + "." + day.key).c_str(), list);
    }
    // Written even when there are no days. The user then has an empty dictionary of counts, not a
    // missing one.
    plist_dict_set_item(root, (uid + ".numberOfImagesByDay").c_str(), counts);
    test::writeSuite(dir.path(), root, test::PlistForm::binary);
  }

  // The lambda reads the slots member at each call instead of capturing its current value. A test
  // can therefore replace slots and have an existing provider use the new caches, which
  // ANewDayLoadsAfresh depends on.
  std::unique_ptr<ThisDayDataProvider> makeProvider(Authenticator& auth) {
    return std::make_unique<ThisDayDataProvider>(
        t.env, auth, [this](const std::string& uid) { return slots->cache(uid); });
  }

  // Runs one request to its end and gives its one result.
  ItemsResult load(ThisDayDataProvider& provider) {
    // Works for answers given at once and for later ones: if the completion has already run, the
    // condition below holds from the start, otherwise the main queue is run until it does.
    test::CallRecorder<ItemsResult> done;
    provider.loadItems(done.callback());
    EXPECT_TRUE(test::runUntil(t.executor.mainQueue(), [&] { return done.count() > 0; }));
    EXPECT_EQ(done.count(), 1u) << "the completion runs exactly once";
    // Without a recorded call there is no first result to read. The stand-by failure lets load
    // return normally after the expectations above have reported the problem.
    return done.count() ? done.first()
                        : ItemsResult::failure(TodayAuthError::authenticationInProgress);
  }

  test::TempDir dir;
  test::TestEnv t;
  // The fixed zone and locale make dates and titles predictable, for instance "Mar 7, 2021" for
  // midnight UTC on that day.
  env::IcuCalendar calendar{"UTC", "en_US"};
  // Takes dir and t.files in its initializer, so it must stay declared after both dir and t.
  plist::FileSuiteStore suites{containerPaths(dir.path()), t.files};
  // Held by pointer because it can be built only once the environment is filled in, and because
  // tests swap in a fresh one so that a rewritten store is not hidden by caches from an earlier
  // case.
  std::unique_ptr<CombinedEntryCacheSlots> slots;
};

// Six references are stored, so the limit of four cuts the list after e4. With a single day there
// is nothing to draw, and no random number is scripted.
TEST_F(ThisDayDataProviderTest, OneDayGivesUpToFourItemsAndPrintsItsLines) {
  writeStore("u1", {{"day_7.3_2021", 6, refsWithPhotos(6)}});
  test::FakeAuthenticator auth(t.executor, AuthUser{"u1", "o\"neil@example.test", "Ann \\ Lee"});
  auto provider = makeProvider(auth);
  const auto result = load(*provider);
  ASSERT_TRUE(result.ok());
  const auto& items = result.value();
  EXPECT_EQ(uidsOf(items), (std::vector<std::string>{"e1", "e2", "e3", "e4"}));
  for (const auto& item : items) {
    EXPECT_EQ(item.date, utc(2021, 3, 7));
    EXPECT_EQ(item.dayKey, "day_7.3_2021");
    EXPECT_EQ(item.dayTitle, "Mar 7, 2021");
  }
  EXPECT_EQ(items[0].imageUrl, "https://p.test/1.jpg");
  // The values are escaped twice, once inside Optional("...") and once more when the whole line is
  // printed as a quoted string. A quote in the email therefore ends up behind three backslashes,
  // and the single backslash in the name becomes four.
  EXPECT_EQ(t.console.text(),
            "\"Authentication successful: email: Optional(\\\"o\\\\\\\"neil@example.test\\\")\"\n"
            "\"Display name: Optional(\\\"Ann \\\\\\\\ Lee\\\")\"\n"
            "\"Days with images: [day_7.3_2021]\"\n");
}

// A user without stored days gets a successful empty answer, not an error. A missing value prints
// as bare nil, without the Optional wrapper.
TEST_F(ThisDayDataProviderTest, AbsentEmailAndNameAreNil) {
  writeStore("u1", {});
  test::FakeAuthenticator auth(t.executor, AuthUser{"u1", std::nullopt, std::nullopt});
  auto provider = makeProvider(auth);
  const auto result = load(*provider);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().empty());
  EXPECT_EQ(t.console.lines(),
            (std::vector<std::string>{"\"Authentication successful: email: nil\"",
                                      "\"Display name: nil\"", "\"Days with images: []\""}));
}

// The chosen day decides the answer; the draw comes from arc4random_uniform over the days in
// calendar order.
TEST_F(ThisDayDataProviderTest, ChosenDayTable) {
  struct Case {
    const char* name;
    std::vector<Day> days;
    // Index into the days sorted by date. Left empty where fewer than two days are stored, because
    // no draw takes place then.
    std::optional<uint32_t> draw;
    std::vector<std::string> expectedUids;
    // Lists the stored days in calendar order, including days that turn out to have no valid date
    // or no usable photo.
    std::string daysLine;
  };
  // The last two cases store 5 January 2020, 3 January 2019 and 1 February 2020, in that order.
  // Sorted by date they become 2019, January 2020, February 2020, so draw 2 gives "z" and draw 0
  // gives "y". Sorting the keys as text would put day_1.2_2020 first and give "x" and "z" instead.
  // Dates that do not exist, such as 31 April, are still listed but give an empty answer.
  const Case cases[] = {
      {"leap day exists",
       {{"day_29.2_2024", 1, refsWithPhotos(2)}},
       std::nullopt,
       {"e1", "e2"},
       "[day_29.2_2024]"},
      {"29 February of a common year",
       {{"day_29.2_2023", 1, refsWithPhotos(2)}},
       std::nullopt,
       {},
       "[day_29.2_2023]"},
      {"31 April", {{"day_31.4_2021", 1, refsWithPhotos(2)}}, std::nullopt, {}, "[day_31.4_2021]"},
      {"a count of 0 still lists the day",
       {{"day_1.1_2020", 0, refsWithPhotos(1)}},
       std::nullopt,
       {"e1"},
       "[day_1.1_2020]"},
      {"day without references", {{"day_2.1_2020", 3, {}}}, std::nullopt, {}, "[day_2.1_2020]"},
      {"references without usable photos",
       {{"day_3.1_2020", 1, {{"a", {}}, {"b", {"", "https://p.test/b.jpg"}}}}},
       std::nullopt,
       {},
       "[day_3.1_2020]"},
      {"duplicate uids keep the first",
       {{"day_4.1_2020",
         1,
         {{"a", {"https://p.test/first.jpg"}}, {"a", {"https://p.test/second.jpg"}}}}},
       std::nullopt,
       {"a"},
       "[day_4.1_2020]"},
      {"third of three days drawn",
       {{"day_5.1_2020", 1, {{"x", {"u"}}}},
        {"day_3.1_2019", 1, {{"y", {"u"}}}},
        {"day_1.2_2020", 1, {{"z", {"u"}}}}},
       2,
       {"z"},
       "[day_3.1_2019, day_5.1_2020, day_1.2_2020]"},
      {"first of three days drawn",
       {{"day_5.1_2020", 1, {{"x", {"u"}}}},
        {"day_3.1_2019", 1, {{"y", {"u"}}}},
        {"day_1.2_2020", 1, {{"z", {"u"}}}}},
       0,
       {"y"},
       "[day_3.1_2019, day_5.1_2020, day_1.2_2020]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.console.clear();
    // The fixture lives through the whole table, so each case needs new caches to see its own
    // store.
    slots = std::make_unique<CombinedEntryCacheSlots>(t.env);
    writeStore("u1", c.days);
    if (c.draw) t.random.pushUniform(*c.draw);
    // The recorded bounds pile up over the cases, so the check below compares with the number
    // before this load.
    const auto boundsBefore = t.random.uniformBounds().size();
    test::FakeAuthenticator auth(t.executor, kUser);
    auto provider = makeProvider(auth);
    const auto result = load(*provider);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(uidsOf(result.value()), c.expectedUids);
    // The days line is the last one printed, after the two sign-in lines.
    EXPECT_EQ(t.console.lines().back(), "\"Days with images: " + c.daysLine + "\"");
    // Only a choice among several days draws, with the number of days as the bound.
    const auto bounds = t.random.uniformBounds();
    if (c.days.size() > 1) {
      ASSERT_EQ(bounds.size(), boundsBefore + 1);
      EXPECT_EQ(bounds.back(), c.days.size());
    } else {
      EXPECT_EQ(bounds.size(), boundsBefore);
    }
    // Whatever the answer, it is kept for today.
    const auto held = provider->loadedItems();
    // Holds for the empty answers too: a day that offered nothing still counts as loaded.
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->today, (CalendarDay{{2024, 3}, 15}));
    EXPECT_EQ(uidsOf(held->display), c.expectedUids);
  }
}

TEST_F(ThisDayDataProviderTest, TheDayFirstAnswerIsReusedWithoutSigningIn) {
  struct Case {
    const char* name;
    std::vector<Day> days;
    size_t items;
  };
  // The second case shows that an empty answer is kept like any other: three references are stored
  // afterwards, yet the repeated request still returns nothing.
  const Case cases[] = {
      {"with items", {{"day_7.3_2021", 2, refsWithPhotos(2)}}, 2},
      {"after an empty answer", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    slots = std::make_unique<CombinedEntryCacheSlots>(t.env);
    writeStore("u1", c.days);
    // The two requests come one second after midnight and one second before the next, so nearly
    // the whole day lies between them.
    t.clock.set(utc(2024, 3, 15, 0, 0, 1));
    // Sign-in answers by way of the main queue here. A repeated request that signed in again could
    // not finish before loadItems returns, so an immediate answer proves that the kept one was
    // used.
    test::FakeAuthenticator auth(t.executor, kUser, Delivery::onMainQueue);
    auto provider = makeProvider(auth);
    const auto first = load(*provider);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value().size(), c.items);

    // Later the same day, even with a changed store: the kept answer, at once.
    writeStore("u1", {{"day_8.3_2021", 2, refsWithPhotos(3)}});
    t.console.clear();
    t.clock.set(utc(2024, 3, 15, 23, 59, 59));
    test::CallRecorder<ItemsResult> again;
    // Calls loadItems directly because load would run the main queue and hide a late answer.
    provider->loadItems(again.callback());
    ASSERT_EQ(again.count(), 1u) << "answered before loadItems returns";
    EXPECT_EQ(again.calls()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(again.first().value(), first.value());
    EXPECT_EQ(auth.calls(), 1);
    EXPECT_TRUE(t.console.lines().empty());
  }
}

TEST_F(ThisDayDataProviderTest, ANewDayLoadsAfresh) {
  struct Case {
    const char* name;
    env::Instant first;
    env::Instant second;
    CalendarDay secondToday;
  };
  // The last two cases keep the day number at 15 and change just the year or the month, so
  // comparing less than the full date would wrongly reuse the old answer.
  const Case cases[] = {
      {"31 December to 1 January", utc(2023, 12, 31, 23, 59), utc(2024, 1, 1, 0, 1),
       CalendarDay{{2024, 1}, 1}},
      {"same day and month, next year", utc(2023, 3, 15, 12), utc(2024, 3, 15, 12),
       CalendarDay{{2024, 3}, 15}},
      {"same day, next month", utc(2024, 2, 15, 12), utc(2024, 3, 15, 12),
       CalendarDay{{2024, 3}, 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    slots = std::make_unique<CombinedEntryCacheSlots>(t.env);
    writeStore("u1", {{"day_7.3_2021", 1, {{"old", {"https://p.test/old.jpg"}}}}});
    test::FakeAuthenticator auth(t.executor, kUser);
    auto provider = makeProvider(auth);
    t.clock.set(c.first);
    EXPECT_EQ(uidsOf(load(*provider).value()), std::vector<std::string>{"old"});

    // The same provider picks up these new slots through the lambda from makeProvider, so its
    // second load reads the rewritten store.
    slots = std::make_unique<CombinedEntryCacheSlots>(t.env);
    writeStore("u1", {{"day_8.3_2021", 1, {{"new", {"https://p.test/new.jpg"}}}}});
    t.clock.set(c.second);
    EXPECT_EQ(uidsOf(load(*provider).value()), std::vector<std::string>{"new"})
        << "the old day's groups are dropped, not merged";
    EXPECT_EQ(auth.calls(), 2);
    EXPECT_EQ(provider->loadedItems()->today, c.secondToday);
  }
}

// Today and the memory's date follow the user's zone, not UTC.
TEST_F(ThisDayDataProviderTest, DaysFollowTheUsersZone) {
  // Declared before the provider so that it outlives it.
  env::IcuCalendar berlin("Europe/Berlin", "en_US");
  t.env.calendar = &berlin;
  writeStore("u1", {{"day_7.3_2021", 1, refsWithPhotos(1)}});
  test::FakeAuthenticator auth(t.executor, kUser);
  auto provider = makeProvider(auth);

  t.clock.set(utc(2023, 12, 31, 23, 30));  // 00:30 on 1 January in Berlin
  const auto first = load(*provider);
  ASSERT_EQ(first.value().size(), 1u);
  // Berlin is one hour ahead of UTC in early March, so its midnight on the 7th is 23:00 UTC on the
  // 6th.
  EXPECT_EQ(first.value()[0].date, utc(2021, 3, 6, 23)) << "midnight in Berlin";
  EXPECT_EQ(first.value()[0].dayTitle, "Mar 7, 2021");
  EXPECT_EQ(provider->loadedItems()->today, (CalendarDay{{2024, 1}, 1}));

  t.clock.set(utc(2024, 1, 1, 22, 59));  // 23:59 in Berlin: still the same day
  load(*provider);
  EXPECT_EQ(auth.calls(), 1);
  t.clock.set(utc(2024, 1, 1, 23, 0));  // midnight in Berlin: a new day
  load(*provider);
  EXPECT_EQ(auth.calls(), 2);
  EXPECT_EQ(provider->loadedItems()->today, (CalendarDay{{2024, 1}, 2}));
  // berlin ends with this function while the fixture's environment lives on, so the pointer must
  // not be left aimed at it.
  t.env.calendar = &calendar;
}

TEST_F(ThisDayDataProviderTest, FailedSignInKeepsNothingAndTheNextRequestSignsIn) {
  writeStore("u1", {{"day_7.3_2021", 1, refsWithPhotos(1)}});
  // The three outcomes are used up in order, one per sign-in: an error with domain, code and
  // message, then one made from a TodayAuthError, then a user.
  test::FakeAuthenticator auth(
      t.executor, AuthError{std::nullopt, "AuthErrorDomain", 17009, "The password is invalid."},
      Delivery::onMainQueue);
  auth.then(AuthError::of(TodayAuthError::noSuitableCredentials));
  auth.then(kUser);
  auto provider = makeProvider(auth);

  // The console shows the detail of each error, while the caller receives cannotAuthenticate for
  // both.
  for (const char* line : {"Authentication failed: Error Domain=AuthErrorDomain Code=17009 "
                           "\"The password is invalid.\"",
                           "Authentication failed: noSuitableCredentials"}) {
    t.console.clear();
    const auto result = load(*provider);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), TodayAuthError::cannotAuthenticate);
    EXPECT_EQ(t.console.lines(), std::vector<std::string>{line});
    // Nothing being held is what makes the next request sign in again, which gives three sign-ins
    // by the end.
    EXPECT_FALSE(provider->loadedItems().has_value());
  }
  const auto result = load(*provider);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(uidsOf(result.value()), std::vector<std::string>{"e1"});
  EXPECT_EQ(auth.calls(), 3);
}

// Covers the bridge from two callbacks to a single completion. The first outcome decides the
// answer, a further one is just reported on the console, and dropping both callbacks counts as a
// failed sign-in.
TEST_F(ThisDayDataProviderTest, EachRequestIsAnsweredOnceWhateverTheAuthenticatorDoes) {
  struct Case {
    const char* name;
    Delivery delivery;
    bool ok;
    bool onCallerThread;
    // Tells whether the completion ran from the main queue. That queue is run on the test's own
    // thread, so the thread id alone could not separate this from an answer given at once.
    bool onMainQueue;
    std::vector<std::string> extraLines;
  };
  const std::string twice =
      "continuation misuse: authenticate tried to resume its continuation more than once";
  // In the "never" case the fake returns without using its callbacks. The request then fails
  // before loadItems returns, so it is marked as answered on the caller's thread although nobody
  // called back.
  const Case cases[] = {
      {"at once", Delivery::atOnce, true, true, false, {}},
      {"on the main queue", Delivery::onMainQueue, true, false, true, {}},
      {"from another thread", Delivery::onPool, true, false, false, {}},
      {"twice", Delivery::twice, true, true, false, {twice}},
      {"success then error", Delivery::both, true, true, false, {twice}},
      {"never",
       Delivery::never,
       false,
       true,
       false,
       {"continuation misuse: authenticate leaked its continuation without resuming it",
        "Authentication failed: cannotAuthenticate"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeStore("u1", {});
    t.console.clear();
    test::FakeAuthenticator auth(t.executor, AuthUser{"u1", std::nullopt, std::nullopt},
                                 c.delivery);
    auto provider = makeProvider(auth);
    test::CallRecorder<ItemsResult> done;
    provider->loadItems(done.callback());
    // Nothing is checked at this point for the background case: its thread may or may not have
    // answered yet.
    if (c.onCallerThread) {
      EXPECT_EQ(done.count(), 1u) << "answered before loadItems returns";
    } else if (c.onMainQueue) {
      EXPECT_EQ(done.count(), 0u);
    }
    ASSERT_TRUE(test::runUntil(t.executor.mainQueue(), [&] { return done.count() > 0; }));
    ASSERT_EQ(done.count(), 1u);
    // The items themselves are not compared. Delivery::both signs in as "u", a user for whom
    // nothing was stored, and that still succeeds.
    EXPECT_EQ(done.first().ok(), c.ok);
    EXPECT_EQ(done.calls()[0].onMainQueue, c.onMainQueue);
    EXPECT_EQ(done.calls()[0].thread == std::this_thread::get_id(),
              c.onCallerThread || c.onMainQueue);
    // Other lines are printed as well, so the expected ones are searched for instead of comparing
    // the whole output.
    auto lines = t.console.lines();
    for (const auto& line : c.extraLines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST_F(ThisDayDataProviderTest, WithoutACombinedCacheTheAnswerIsEmptyAndNothingIsKept) {
  test::FakeAuthenticator auth(t.executor, kUser);
  // A null cache still gives success with no items, but unlike an empty answer read from a cache
  // it does not mark today as loaded. The two console lines are those for email and name.
  ThisDayDataProvider provider(t.env, auth, [](const std::string&) { return nullptr; });
  const auto result = load(provider);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().empty());
  EXPECT_FALSE(provider.loadedItems().has_value());
  EXPECT_EQ(t.console.lines().size(), 2u) << "no days line without a cache";
}

// Requests that all find nothing for today each sign in; their loads merge into one answer of
// one memory per day, newest day first.
TEST_F(ThisDayDataProviderTest, ConcurrentLoadsOfOneDayMerge) {
  writeStore(
      "u1",
      {{"day_1.1_2020", 1, {{"a", {"https://p.test/a.jpg"}}, {"a2", {"https://p.test/a2.jpg"}}}},
       {"day_1.1_2021", 1, {{"nophoto", {}}, {"b", {"https://p.test/b.jpg"}}}},
       {"day_1.1_2022", 1, {{"c", {"https://p.test/c.jpg"}}}}});
  // Delivery through the main queue lets all four requests start before the first is answered, so
  // none of them finds a kept answer.
  test::FakeAuthenticator auth(t.executor, kUser, Delivery::onMainQueue);
  auto provider = makeProvider(auth);
  // The draws choose 2020, 2021, 2022 and 2022 again. After the first load a single day is held
  // and shows both its items; from the second load on several days are held, and each offers just
  // its first reference.
  for (uint32_t draw : {0u, 1u, 2u, 2u}) t.random.pushUniform(draw);
  std::vector<test::CallRecorder<ItemsResult>> done(4);
  for (auto& d : done) provider->loadItems(d.callback());
  ASSERT_TRUE(test::runUntil(t.executor.mainQueue(), [&] { return done[3].count() > 0; }));
  // Each load answered what was held when it finished.
  EXPECT_EQ(uidsOf(done[0].first().value()), (std::vector<std::string>{"a", "a2"}));
  EXPECT_EQ(uidsOf(done[1].first().value()), (std::vector<std::string>{"a"}))
      << "2021's first reference has no photo, so that day offers nothing";
  EXPECT_EQ(uidsOf(done[2].first().value()), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(uidsOf(done[3].first().value()), (std::vector<std::string>{"c", "a"}))
      << "a day already held adds nothing";
  for (const auto& d : done) EXPECT_EQ(d.count(), 1u);
  EXPECT_EQ(auth.calls(), 4);
  const auto held = provider->loadedItems();
  // 2021 is held although it shows nothing, so three groups stand behind two displayed items.
  ASSERT_EQ(held->dataItems.size(), 3u);
  EXPECT_EQ(held->dataItems[0].day, (CalendarDay{{2022, 1}, 1}));
  EXPECT_EQ(held->dataItems[2].day, (CalendarDay{{2020, 1}, 1}));
}

// No draws are scripted, so the checks fit whichever days get chosen: four items if just 7 March
// is held, one if just 8 March, two if both are.
TEST_F(ThisDayDataProviderTest, SixteenConcurrentRequestsEachCompleteOnce) {
  writeStore("u1",
             {{"day_7.3_2021", 2, refsWithPhotos(5)}, {"day_8.3_2021", 1, refsWithPhotos(1)}});
  test::FakeAuthenticator auth(t.executor, kUser, Delivery::onPool);
  auto provider = makeProvider(auth);
  constexpr int kRequests = 16;
  std::vector<test::CallRecorder<ItemsResult>> done(kRequests);
  // Holds the threads back until all sixteen are ready, so that their requests overlap as much as
  // possible.
  std::latch start(kRequests);
  std::vector<std::thread> callers;
  for (int i = 0; i < kRequests; ++i)
    callers.emplace_back([&, i] {
      start.arrive_and_wait();
      provider->loadItems(done[i].callback());
    });
  // Joining ensures that every loadItems call has returned, but answers may still be on their way
  // from the pool, hence the wait that follows.
  for (auto& c : callers) c.join();
  ASSERT_TRUE(test::runUntil(t.executor.mainQueue(), [&] {
    for (const auto& d : done)
      if (d.count() == 0) return false;
    return true;
  }));
  for (const auto& d : done) {
    ASSERT_EQ(d.count(), 1u);
    ASSERT_TRUE(d.first().ok());
    EXPECT_FALSE(d.first().value().empty());
    EXPECT_LE(d.first().value().size(), 4u);
  }
}

// ---- The merge and display rules on hand-built groups.

EntryCachedReference ref(const CalendarDay& day, const std::string& uid,
                         std::vector<std::string> urls = {"https://p.test/x.jpg"}) {
  // The default address makes a reference displayable. Tests pass {} or an empty first address to
  // get one that is skipped.
  return EntryCachedReference{day, uid, 0, std::move(urls)};
}

// The date is midnight UTC, which agrees with the fixture's calendar. The narrowing casts suit the
// small years and months used here.
ThisDayDataItem group(const CalendarDay& day, std::vector<EntryCachedReference> refs) {
  return ThisDayDataItem{
      day,
      utc(static_cast<int>(day.monthRep.year), static_cast<unsigned>(day.monthRep.month),
          static_cast<unsigned>(day.day)),
      EntryReferenceSet(refs)};
}

// Flattens groups to text so that one comparison covers the order of days, the order of entries
// and each first address. An entry "a" without addresses prints as "a," and one with an address as
// "a=address,".
std::vector<std::string> daysOf(const std::vector<ThisDayDataItem>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) {
    std::string text = g.day.debugDescription() + ":";
    for (const auto& r : g.entries)
      text += r.uid + (r.imageUrls.empty() ? "" : "=" + r.imageUrls[0]) + ",";
    out.push_back(text);
  }
  return out;
}

// Ascending dates. The last two share a year, so sorting them correctly depends on the month.
const CalendarDay kD1{{2020, 1}, 1};
const CalendarDay kD2{{2021, 1}, 1};
const CalendarDay kD3{{2021, 2}, 1};

TEST_F(ThisDayDataProviderTest, MergedDataItemsTable) {
  test::FakeAuthenticator auth(t.executor, kUser);
  auto provider = makeProvider(auth);
  struct Case {
    const char* name;
    std::vector<ThisDayDataItem> existing;
    std::vector<ThisDayDataItem> incoming;
    // Empty means that the merge changed nothing, which is different from a merge that returns an
    // empty list.
    std::optional<std::vector<std::string>> expected;
    bool inconsistency = false;
  };
  // Entries of a day are matched by uid. A held "a" keeps its address when "a" arrives with
  // another one, and that alone is no change; an unknown "n" is appended. If the held list
  // contains a day twice, the later group replaces the earlier, so "z" survives, "a" is lost and
  // the console gets a message.
  const Case cases[] = {
      {"nothing incoming", {group(kD1, {ref(kD1, "a")})}, {}, std::nullopt},
      {"first load",
       {},
       {group(kD1, {ref(kD1, "a")})},
       std::vector<std::string>{"day_1.1_2020:a=https://p.test/x.jpg,"}},
      {"new day joins, newest first",
       {group(kD1, {ref(kD1, "a")}), group(kD3, {ref(kD3, "c")})},
       {group(kD2, {ref(kD2, "b")})},
       std::vector<std::string>{"day_1.2_2021:c=https://p.test/x.jpg,",
                                "day_1.1_2021:b=https://p.test/x.jpg,",
                                "day_1.1_2020:a=https://p.test/x.jpg,"}},
      {"held entries again, other addresses: no change",
       {group(kD1, {ref(kD1, "a"), ref(kD1, "b")})},
       {group(kD1, {ref(kD1, "b", {"https://p.test/other.jpg"})})},
       std::nullopt},
      {"new entry of a held day is added after the held ones",
       {group(kD1, {ref(kD1, "a")})},
       {group(kD1, {ref(kD1, "a", {"https://p.test/other.jpg"}), ref(kD1, "n")})},
       std::vector<std::string>{"day_1.1_2020:a=https://p.test/x.jpg,n=https://p.test/x.jpg,"}},
      {"duplicate held day: the later group wins",
       {group(kD1, {ref(kD1, "a")}), group(kD1, {ref(kD1, "z")})},
       {group(kD2, {ref(kD2, "b")})},
       std::vector<std::string>{"day_1.1_2021:b=https://p.test/x.jpg,",
                                "day_1.1_2020:z=https://p.test/x.jpg,"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.console.clear();
    const auto merged = provider->mergedDataItems(c.existing, c.incoming);
    // Asserted, not just expected, because the comparison below dereferences both values.
    ASSERT_EQ(merged.has_value(), c.expected.has_value());
    if (merged) {
      EXPECT_EQ(daysOf(*merged), *c.expected);
    }
    EXPECT_EQ(t.console.lines(),
              c.inconsistency
                  ? std::vector<std::string>{"\"Internal inconsisntecy in ThisDayDataProvider\""}
                  : std::vector<std::string>{});
  }
}

TEST_F(ThisDayDataProviderTest, DisplayItemsTable) {
  test::FakeAuthenticator auth(t.executor, kUser);
  auto provider = makeProvider(auth);
  const CalendarDay d4{{2021, 3}, 1};
  const CalendarDay d5{{2021, 4}, 1};
  struct Case {
    const char* name;
    std::vector<ThisDayDataItem> groups;
    std::vector<std::string> expected;
  };
  // A lone group fills up to four places and passes over unusable references: of seven, "empty"
  // and "none" are skipped and "e" is past the limit. With several groups, a day whose first
  // reference has no photo is left out, and the fifth group is cut off. Groups are given newest
  // first, as mergedDataItems returns them.
  const Case cases[] = {
      {"no groups", {}, {}},
      {"one group: up to four of that day, empty first addresses skipped",
       {group(kD1,
              {ref(kD1, "a"), ref(kD1, "empty", {"", "https://p.test/later.jpg"}),
               ref(kD1, "none", {}), ref(kD1, "b"), ref(kD1, "c"), ref(kD1, "d"), ref(kD1, "e")})},
       {"a", "b", "c", "d"}},
      {"several groups: the first reference of each day",
       {group(d5, {ref(d5, "e1"), ref(d5, "e2")}), group(kD3, {ref(kD3, "c1", {})}),
        group(kD2, {ref(kD2, "b1")})},
       {"e1", "b1"}},
      {"several groups: at most four days",
       {group(d5, {ref(d5, "e")}), group(d4, {ref(d4, "d")}), group(kD3, {ref(kD3, "c")}),
        group(kD2, {ref(kD2, "b")}), group(kD1, {ref(kD1, "a")})},
       {"e", "d", "c", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(uidsOf(provider->displayItems(c.groups)), c.expected);
  }
  EXPECT_EQ(provider->displayItemLimit, 4);
}

TEST_F(ThisDayDataProviderTest, ItemsOfAGroupTable) {
  const DayTitleFormatter formatter(calendar);
  const auto g =
      group(kD2, {ref(kD2, "first", {}), ref(kD2, "b"), ref(kD2, "c"), ref(kD2, "b", {"dup"})});
  struct Case {
    int64_t limit;
    std::vector<std::string> expected;
  };
  // A limit of 1 looks at the first reference alone, and as "first" has no photo the result is
  // empty. From 2 upwards unusable references are skipped before counting, so 2 already gives both
  // "b" and "c". The repeated "b" adds nothing at 3 or 99, and limits of zero or below give no
  // items.
  const Case cases[] = {{-1, {}},        {0, {}},         {1, {}},
                        {2, {"b", "c"}}, {3, {"b", "c"}}, {99, {"b", "c"}}};
  for (const auto& c : cases) EXPECT_EQ(uidsOf(g.items(c.limit, formatter)), c.expected) << c.limit;

  const auto items = group(kD2, {ref(kD2, "a", {"https://p.test/1.jpg", "https://p.test/2.jpg"})})
                         .items(1, formatter);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].imageUrl, "https://p.test/1.jpg") << "only the first address is used";
  EXPECT_EQ(items[0].dayKey, "day_1.1_2021");
  EXPECT_EQ(items[0].dayTitle, "Jan 1, 2021");
  EXPECT_EQ(items[0].date, utc(2021, 1, 1));
  EXPECT_TRUE(group(kD2, {}).items(4, formatter).empty());
}

// Comparing two answers with == therefore does not notice a wrong date or title, so tests that
// care about those check the fields separately.
TEST(ThisDayItem, EqualityIgnoresDateAndTitle) {
  const ThisDayItem a{utc(2021, 3, 7), "day_7.3_2021", "Mar 7, 2021", "e1", "https://p.test/1.jpg"};
  ThisDayItem b = a;
  b.date = utc(1999, 1, 1);
  b.dayTitle = "other";
  EXPECT_EQ(a, b);
  b.imageUrl = "https://p.test/2.jpg";
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace hw::selection
