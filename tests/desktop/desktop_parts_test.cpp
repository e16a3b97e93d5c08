// The desktop widget's parts that need no display: its settings file, where the window
// goes on which monitors, the photos fitted to the window's pixels, the autostart entry and
// the account guard.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "desktop/account_guard.h"
#include "desktop/autostart.h"
#include "desktop/desktop_settings.h"
#include "desktop/display_photos.h"
#include "desktop/kept_frame.h"
#include "desktop/placement.h"
#include "desktop/sign_in.h"
#include "env/posix_files.h"
#include "images/image_cache.h"
#include "images/image_loader.h"
#include "support/pictures.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace hw::desktop {
namespace {

using namespace std::chrono_literals;

// The whole stream buffer is copied in one go, so line breaks and odd bytes come back unchanged. A
// file that cannot be opened gives the empty string, the same as an empty file; where the
// difference matters, the tests ask std::filesystem::exists instead.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Missing parent folders are made first, since an ofstream creates a file but no directory. An
// existing file is truncated and rewritten in place. The temporary stream is closed at the end of
// its statement, so the text can be read back as soon as this returns.
void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(DesktopSettings, ParsesWhatItWritesAndRefusesWhatIsBroken) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<DesktopSettings> expected;  // none: broken
  };
  // The values of the "everything" case, key by key. The negative y matters: a window may be
  // remembered partly above its monitor, so the parser has to take signed numbers.
  DesktopSettings placed;
  placed.family = WidgetFamily::systemLarge;
  placed.place = WidgetPlace{"HDMI-1", 1180, -24};
  placed.windowType = WindowType::dock;
  placed.opacity = 30;
  placed.locked = true;
  placed.groupContainer = "/home/me/Journal";
  // x and y without a monitor are a valid place: the monitor's name is then empty. The reverse is
  // not so for the coordinates, as x without y is refused.
  DesktopSettings noMonitor;
  noMonitor.place = WidgetPlace{"", 10, 20};
  DesktopSettings folder;
  folder.groupContainer = "/home/me/My Journal";
  // Covers the characters that a key file has to escape: the space at the start of "two" is
  // written \s, the line break \n and the backslash \\. The equals sign, the brackets and the hash
  // stand as they are, because they come after the key's own equals sign.
  DesktopSettings oddFolder;
  oddFolder.groupContainer = "/home/me/ two\nlines\\ and = [brackets] #";
  const Case cases[] = {
      {"empty file: the defaults", "", DesktopSettings{}},
      {"other groups only", "[other]\nfamily=huge\n", DesktopSettings{}},
      {"everything",
       "[widget]\nfamily=large\nmonitor=HDMI-1\nx=1180\ny=-24\nwindow-type=dock\nopacity=30\n"
       "locked=true\ngroup-container=/home/me/Journal\n",
       placed},
      {"unknown keys are kept out of the way", "[widget]\nx=10\ny=20\ncolour=red\n", noMonitor},
      {"not a key file", "[widget\nfamily=small\n", std::nullopt},
      {"a family of no widget", "[widget]\nfamily=huge\n", std::nullopt},
      {"a window type of no manager", "[widget]\nwindow-type=popup\n", std::nullopt},
      {"x without y", "[widget]\nx=10\n", std::nullopt},
      {"an opacity too faint to see", "[widget]\nopacity=29\n", std::nullopt},
      {"an opacity beyond full", "[widget]\nopacity=101\n", std::nullopt},
      {"an opacity in other units", "[widget]\nopacity=0.5\n", std::nullopt},
      {"a lock that is neither on nor off", "[widget]\nlocked=yes\n", std::nullopt},
      {"a place that is no number", "[widget]\nx=10px\ny=20\n", std::nullopt},
      {"a place beyond any screen", "[widget]\nx=99999999999\ny=0\n", std::nullopt},
      {"a journal folder with spaces", "[widget]\ngroup-container=/home/me/My Journal\n", folder},
      {"a journal folder with a line break, escaped",
       "[widget]\ngroup-container=/home/me/\\stwo\\nlines\\\\ and = [brackets] #\n", oddFolder},
      {"a relative journal folder", "[widget]\ngroup-container=Journal\n", std::nullopt},
      {"an empty journal folder", "[widget]\ngroup-container=\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    const auto settings = parseSettings(c.text, problem);
    // An assertion and not an expectation, because the lines below dereference both optionals. The
    // first case that differs therefore ends the test, with the parser's own problem in the
    // message.
    ASSERT_EQ(settings.has_value(), c.expected.has_value()) << problem;
    if (!settings) {
      // A refusal has to say why: the caller gets no settings, so the problem text is all there is
      // to show.
      EXPECT_NE(problem, "");
      continue;
    }
    EXPECT_EQ(*settings, *c.expected);
    // What is written reads back the same.
    const auto again = parseSettings(settingsText(*settings), problem);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *settings);
  }
}

TEST(DesktopSettings, AJournalFolderIsWrittenOnOneLineWithTheKeyFilesEscapes) {
  DesktopSettings settings;
  // Two dangers in one path: a leading space, which a key file reader would drop if it were not
  // escaped, and line breaks followed by what looks like a group and a key.
  settings.groupContainer = " /x\n[widget]\nfamily=huge";
  const std::string text = settingsText(settings);
  // The line break cannot start a line of its own: no second group, no forged key.
  EXPECT_NE(text.find("group-container=\\s/x\\n[widget]\\nfamily=huge\n"), std::string::npos)
      << text;
  std::string problem;
  // Not absolute once read back (it starts with a space): refused, never another folder.
  EXPECT_FALSE(parseSettings(text, problem));
  // The same path without the leading space is absolute, so it is accepted and must come back with
  // its line breaks inside the one value.
  settings.groupContainer = "/x\n[widget]\nfamily=huge";
  const auto again = parseSettings(settingsText(settings), problem);
  ASSERT_TRUE(again) << problem;
  EXPECT_EQ(*again, settings);
  // The family was never set above, so it is still the default. Had the text inside the folder's
  // name been read as a key, family=huge would have made the parse fail.
  EXPECT_EQ(again->family, WidgetFamily::systemMedium);
}

TEST(SignInFromTheWidget, TheServicesErrorsInPlainWords) {
  struct Case {
    const char* message;
    int64_t code;
    SignInProblem problem;
  };
  // The code alone does not decide the problem: 17999 stands for both a missing configuration and
  // an internal error, and only the start of the message tells them apart. In the other direction,
  // 17004 and 17009 both end as a wrong password.
  const Case cases[] = {
      {"INVALID_PASSWORD", 17009, SignInProblem::wrongPassword},
      {"INVALID_LOGIN_CREDENTIALS", 17004, SignInProblem::wrongPassword},
      {"EMAIL_NOT_FOUND", 17011, SignInProblem::unknownAccount},
      {"INVALID_EMAIL", 17008, SignInProblem::badEmail},
      {"TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been disabled", 17010,
       SignInProblem::tooManyAttempts},
      {"USER_DISABLED", 17005, SignInProblem::accountDisabled},
      {"could not connect to 127.0.0.1:9", 17020, SignInProblem::noNetwork},
      {"MISSING_SERVICE_CONFIGURATION: /nowhere/GoogleService-Info.plist: not found", 17999,
       SignInProblem::noConfiguration},
      {"INTERNAL_ERROR: HTTP status 500", 17999, SignInProblem::other},
  };
  view::KeyStringTable strings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The two steps are checked together: failureOf sorts the service's error into a
    // SignInProblem, and explain turns that into text. Each problem in the table must give some
    // text, including the catch-all "other".
    const SignInFailure failure =
        failureOf(AuthError{std::nullopt, "FIRAuthErrorDomain", c.code, c.message});
    EXPECT_EQ(failure.problem, c.problem);
    EXPECT_FALSE(explain(failure, strings, "/etc/x.plist").empty());
  }
  // Where the configuration goes is said.
  const std::string text =
      explain({SignInProblem::noConfiguration, ""}, strings, "/home/me/service config.plist");
  EXPECT_NE(text.find("/home/me/service config.plist"), std::string::npos) << text;
}

TEST(DesktopSettings, FileIsWrittenWholeAndABrokenOneIsNeverOverwritten) {
  test::TempDir dir;
  env::PosixFiles files;
  const auto path = dir.path() / "heartwell" / "desktop.ini";
  // The file lies in a folder that does not exist yet. Loading must treat that as a first start,
  // with defaults and no problem, because a problem would block the save that follows.
  SettingsFile file(files, path);
  EXPECT_EQ(file.load(), DesktopSettings{}) << "no file: the defaults";
  EXPECT_FALSE(file.problem());

  DesktopSettings settings;
  settings.family = WidgetFamily::systemSmall;
  settings.place = WidgetPlace{"DP-2", 5, 6};
  ASSERT_EQ(file.save(settings), "");  // creates the directory
  // A second SettingsFile on the same path has to read the disk, so this cannot pass on values
  // that the first object merely remembers.
  EXPECT_EQ(SettingsFile(files, path).load(), settings);
  // Written by renaming a new file over the old one: no temporary file is left behind.
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
    ++count;
  EXPECT_EQ(count, 1u);

  const std::string broken = "[widget]\nfamily=enormous\n";
  writeFile(path, broken);
  // A new object again, which has to meet the broken text through load. After that load, save must
  // return an error and leave the bytes alone, so that what a user typed by hand is still there to
  // be corrected.
  SettingsFile again(files, path);
  EXPECT_EQ(again.load(), DesktopSettings{});
  ASSERT_TRUE(again.problem());
  EXPECT_NE(again.problem()->find("enormous"), std::string::npos);
  EXPECT_NE(again.save(settings), "");
  EXPECT_EQ(readFile(path), broken);
}

// Only a small regular file in UTF-8 is read: nothing else can block the start, fill the
// memory or be taken half-way. Each is broken: the defaults, a problem, the file untouched.
TEST(DesktopSettings, OnlyASmallRegularUtf8FileIsRead) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  env::PosixFiles files;
  const std::string good = "[widget]\nfamily=small\n";
  writeFile(dir.path() / "good.ini", good);
  fs::create_symlink(dir.path() / "good.ini", dir.path() / "link-to-good");
  // Reading this link to its end would never finish, since /dev/zero has no end. A size limit has
  // to hold while reading, or the kind of file has to be looked at first.
  fs::create_symlink("/dev/zero", dir.path() / "link-to-zero");
  // Nobody writes to this pipe, so a plain blocking open for reading would wait forever and hang
  // the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder");
  // Grown to exactly kMostSettingsBytes. The filler starts on a new line with a hash, so it is one
  // long comment, and the last byte is made a line break again. The limit itself is thus still
  // accepted, and the two further bytes of "too-large" pass it.
  std::string padding = "[widget]\nfamily=small\n";
  padding.resize(kMostSettingsBytes, '#');
  padding.back() = '\n';
  writeFile(dir.path() / "at-most", padding);
  writeFile(dir.path() / "too-large", padding + "#\n");
  // The literal is split after \xc9 because a hex escape takes in as many hex digits as follow,
  // and the "c" of "cran" is one. In UTF-8 the byte C9 must be followed by a continuation byte,
  // which "c" is not, so the text is invalid.
  writeFile(dir.path() / "latin1",
            "[widget]\nmonitor=\xc9"
            "cran\nx=1\ny=2\n");
  // The length is given because a string made from a plain literal would stop at the zero byte. It
  // counts 9 bytes for the group line, 12 for family=small, the zero and the line break: 23.
  writeFile(dir.path() / "nul", std::string("[widget]\nfamily=small\0\n", 23));
  writeFile(dir.path() / "unreadable", good);
  fs::permissions(dir.path() / "unreadable", fs::perms::none);
  const bool root = ::geteuid() == 0;  // root reads it all the same

  DesktopSettings small;
  small.family = WidgetFamily::systemSmall;
  struct Case {
    const char* name;
    bool broken;
    DesktopSettings expected;
  };
  // An absent file is the one entry that gives the defaults without being broken. The broken ones
  // give the defaults too, so only problem() tells the two apart.
  const Case cases[] = {
      {"good.ini", false, small},
      {"link-to-good", false, small},
      {"absent", false, DesktopSettings{}},
      {"at-most", false, small},
      {"link-to-zero", true, {}},
      {"fifo", true, {}},
      {"folder", true, {}},
      {"too-large", true, {}},
      {"latin1", true, {}},
      {"nul", true, {}},
      {"unreadable", !root, root ? small : DesktopSettings{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / c.name;
    std::error_code ec;
    // symlink_status looks at the link itself and not at its target. If save renamed a new file
    // over the path, a link, pipe or folder would turn into a regular file, and the comparison
    // after the save would show it.
    const auto before = fs::symlink_status(path, ec).type();
    SettingsFile file(files, path);
    EXPECT_EQ(file.load(), c.expected);
    EXPECT_EQ(file.problem().has_value(), c.broken) << file.problem().value_or("");
    // The good entries stop here. Saving through them would rewrite files that later cases still
    // read: link-to-good, for one, depends on good.ini.
    if (!c.broken) continue;
    EXPECT_LE(file.problem()->size(), 80u) << "a short line";
    EXPECT_NE(file.save(small), "") << "a broken file is not written over";
    EXPECT_EQ(fs::symlink_status(path, ec).type(), before);
  }
  // The type check in the loop cannot notice a regular file replaced by another regular file, so
  // one broken file is also compared by its contents.
  EXPECT_EQ(readFile(dir.path() / "too-large"), padding + "#\n");
}

TEST(DesktopSettings, ProblemsQuoteOnlyAReadablePartOfAValue) {
  std::string problem;
  // The refused value is 100,000 characters long, so a problem of fewer than 120 can only quote a
  // piece of it. Both keys that take one of a fixed set of words are tried.
  const std::string huge(100000, 'x');
  EXPECT_FALSE(parseSettings("[widget]\nfamily=" + huge + "\n", problem));
  EXPECT_LT(problem.size(), 120u);
  EXPECT_FALSE(parseSettings("[widget]\nwindow-type=" + huge + "\n", problem));
  EXPECT_LT(problem.size(), 120u);
}

TEST(Placement, KeepsTheWindowWholeOnALiveMonitor) {
  // The first rectangle is the whole monitor, the second its work area, which here starts 32
  // pixels down. The last field marks the primary monitor.
  const MonitorInfo left{"DP-1", {0, 0, 1920, 1080}, {0, 32, 1920, 1048}, true};
  // This monitor begins at x = 1920 on the desktop, so offsets within it and desktop coordinates
  // differ: offset 100 is desktop 2020.
  const MonitorInfo right{"HDMI-1", {1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, false};
  const std::vector<MonitorInfo> both{left, right};
  struct Case {
    const char* name;
    std::vector<MonitorInfo> monitors;
    std::optional<WidgetPlace> remembered;
    int width;
    int height;
    std::optional<Placement> expected;
  };
  // A Placement holds the monitor's index, the offset within that monitor, then the desktop
  // position. On a first start x is 1920 - 364 - 24 = 1532 and y is 32 + 24 = 56. A remembered
  // place is held to the whole monitor, not the work area: (-50, -10) becomes (0, 0), not (0, 32).
  // At x = 1200 a width of 364 would end at 1564, past 1280, so x falls back to 916.
  const Case cases[] = {
      {"first start: top right of the primary work area", both, std::nullopt, 364, 170,
       Placement{0, 1920 - 364 - 24, 32 + 24, 1920 - 364 - 24, 56}},
      {"remembered on its monitor", both, WidgetPlace{"HDMI-1", 100, 200}, 364, 170,
       Placement{1, 100, 200, 2020, 200}},
      {"its monitor is gone: the same offset on the primary",
       {left},
       WidgetPlace{"HDMI-1", 100, 200},
       364,
       170,
       Placement{0, 100, 200, 100, 200}},
      {"too far right: moved just enough", both, WidgetPlace{"HDMI-1", 1200, 900}, 364, 382,
       Placement{1, 1280 - 364, 1024 - 382, 1920 + 1280 - 364, 1024 - 382}},
      {"off the top left", both, WidgetPlace{"DP-1", -50, -10}, 170, 170, Placement{0, 0, 0, 0, 0}},
      {"bigger than its monitor: its corner at the monitor's",
       {MonitorInfo{"tiny", {0, 0, 300, 200}, {0, 0, 300, 200}, true}},
       std::nullopt,
       364,
       382,
       Placement{0, 0, 0, 0, 0}},
      {"no monitor: nowhere", {}, std::nullopt, 364, 170, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placeWindow(c.monitors, c.remembered, c.width, c.height), c.expected);
  }

  // Where a window is, remembered by the monitor that holds its centre.
  EXPECT_EQ(placeOf(both, 2000, 50, 364, 170), (WidgetPlace{"HDMI-1", 80, 50}));
  // The window's left edge is still on DP-1, but its centre is at 1800 + 182 = 1982, past 1920, so
  // HDMI-1 is remembered with the offset 1800 - 1920 = -120. Negative offsets are therefore
  // ordinary values here.
  EXPECT_EQ(placeOf(both, 1800, 50, 364, 170), (WidgetPlace{"HDMI-1", -120, 50}));
  // The centre is at 1500 + 182 = 1682, still on DP-1, although the window's right end at 1864
  // comes close to the border.
  EXPECT_EQ(placeOf(both, 1500, 50, 364, 170), (WidgetPlace{"DP-1", 1500, 50}));
  EXPECT_EQ(placeOf(both, 5000, 3000, 364, 170), (WidgetPlace{"HDMI-1", 3080, 3000}))
      << "off every monitor: the nearest";
  // Without monitors there is no name to remember, so the answer is none and not a place with an
  // empty name.
  EXPECT_EQ(placeOf({}, 0, 0, 1, 1), std::nullopt);
}

// A picture of `width` × `height` pixels in vertical stripes, each `stripe` pixels wide,
// alternately black and white, as PNG bytes.
std::shared_ptr<const images::ImageBytes> stripes(int width, int height, int stripe) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // The black stripes start at x = 0 and repeat every two stripe widths: with a stripe of 2,
  // columns 0 and 1 are black, 2 and 3 white. All edges lie on whole pixels, so cairo's
  // antialiasing leaves no grey in the source picture.
  for (int x = 0; x < width; x += 2 * stripe) cairo_rectangle(cr, x, 0, stripe, height);
  cairo_fill(cr);
  cairo_destroy(cr);
  const std::string png = test::pngBytes(surface);
  cairo_surface_destroy(surface);
  return std::make_shared<const images::ImageBytes>(png.begin(), png.end());
}

// The green channel of a pixel of `bitmap`.
int green(const Bitmap& bitmap, int x, int y) {
  // Cairo may hold back drawing, so the surface has to be flushed before its memory is read
  // directly.
  cairo_surface_flush(bitmap.surface());
  // Rows are found by the surface's stride and not by four times the width, because cairo may pad
  // a row.
  const unsigned char* row =
      cairo_image_surface_get_data(bitmap.surface()) +
      static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(bitmap.surface());
  uint32_t pixel;
  // Copied out as a whole 32-bit number. Cairo stores these pixels in the machine's own byte
  // order, so shifting by 8 gives green on little-endian and big-endian machines alike, which
  // picking a single byte would not.
  std::memcpy(&pixel, row + 4 * static_cast<ptrdiff_t>(x), sizeof pixel);
  return static_cast<int>((pixel >> 8) & 0xff);
}

// The window's photos through the photo loader, from the byte cache only: the test's Env has
// no HTTP client, so a photo that is not in the cache does not come at all.
class DisplayPhotosTest : public ::testing::Test {
 protected:
  // Turns a callback into a return value: `ask` is handed the completion, then the main queue is
  // run here until the completion has been called, or for 10 seconds at most. Running the queue is
  // needed because an answer posted to it would otherwise never be delivered.
  std::optional<Bitmap> await(
      const std::function<void(std::function<void(std::optional<Bitmap>)>)>& ask) {
    std::mutex mutex;
    // Two layers: the outer optional says whether an answer came, the inner one whether it holds a
    // photo. With a single layer, "no photo" would look like "still waiting" and run into the time
    // limit.
    std::optional<std::optional<Bitmap>> answer;
    ask([&](std::optional<Bitmap> photo) {
      std::lock_guard lock(mutex);
      answer = std::move(photo);
    });
    t.executor.mainQueue().runUntil(
        [&] {
          std::lock_guard lock(mutex);
          return answer.has_value();
        },
        10s);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(answer.has_value()) << "no answer";
    // Without an answer the expectation above has already failed the test; returning none lets the
    // caller go on without reading an empty optional.
    return answer ? *answer : std::nullopt;
  }
  std::optional<Bitmap> fetch(const std::string& url, PixelSize box) {
    return await([&](auto done) { photos.fetchImage({url, photoRequest(box)}, std::move(done)); });
  }

  // The order of these members matters. The loader is built from the environment and the cache, so
  // both must come before it; members are destroyed in reverse, so the loader also goes first.
  images::ImageCache cache;
  test::TestEnv t;
  images::ImageLoader photos{t.env, cache};
};

TEST_F(DisplayPhotosTest, EachPhotoIsExactlyTheBoxItCovers) {
  struct Case {
    const char* name;
    int width, height;
    PixelSize box;
  };
  // The last case tells filling from fitting: 480 × 360 fitted whole into 728 × 764 would be only
  // 728 × 546, yet the full height is expected. So a photo is also enlarged where it is smaller
  // than its box.
  const Case cases[] = {
      {"medium at scale 2, twice its pixels", 1456, 680, {728, 340}},
      {"a landscape photo in a wide box", 1600, 1200, {728, 340}},
      {"a portrait photo in a wide box", 480, 640, {728, 340}},
      {"a panorama in the small square", 2000, 200, {340, 340}},
      {"large at scale 2, from a smaller photo", 480, 360, {728, 764}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The size is part of the URL, so each case has its own cache entry and cannot be answered
    // with the picture of another.
    const std::string url =
        "http://127.0.0.1:9/" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
    cache.setObject(url, stripes(c.width, c.height, 2));
    const auto photo = fetch(url, c.box);
    ASSERT_TRUE(photo && photo->valid());
    EXPECT_EQ(photo->width(), c.box.width);
    EXPECT_EQ(photo->height(), c.box.height);
  }
}

TEST_F(DisplayPhotosTest, SharpAtTheWindowsPixelsAndFittedAgainFromTheCache) {
  // Two-pixel stripes at twice the box: every pixel of the box is one stripe, black or
  // white. A photo fitted into a smaller box and stretched to this one (or decoded too
  // small) has grey pixels instead.
  const std::string url = "http://127.0.0.1:9/sharp.png";
  cache.setObject(url, stripes(1456, 680, 2));
  const auto photo = fetch(url, {728, 340});
  ASSERT_TRUE(photo && photo->valid());
  ASSERT_EQ(photo->width(), 728);
  int blurred = 0;
  // The top, middle and bottom rows are enough, as the stripes run the full height and each row
  // should look the same.
  for (const int y : {0, 170, 339})
    for (int x = 0; x < 728; ++x) {
      // The first source stripe is black and starts at the left edge, so at half size the even
      // columns are black and the odd ones white. A crop shifted by one output pixel would swap
      // them and fail too.
      const int expected = (x % 2 == 0) ? 0 : 255;
      // A difference of up to 8 out of 255 is left for rounding in the scaling. An even mix of two
      // stripes would lie near 128, far outside it.
      if (std::abs(green(*photo, x, y) - expected) > 8) ++blurred;
    }
  EXPECT_EQ(blurred, 0) << "pixels that are neither black nor white";

  // Another scale or family: the same photo asked for again at the new box, from the bytes
  // kept (nothing could download it here).
  const auto smaller = fetch(url, {364, 170});
  ASSERT_TRUE(smaller && smaller->valid());
  EXPECT_EQ(smaller->width(), 364);
  EXPECT_EQ(smaller->height(), 170);

  // A photo not in the cache does not come (and is not made up).
  EXPECT_EQ(fetch("http://127.0.0.1:9/absent.png", {364, 170}), std::nullopt);
}

TEST(Autostart, EntryIsWrittenEnabledOrDisabledAndReadBack) {
  test::TempDir dir;
  // The entry is const, yet it can be switched on and off: the state is in the file, and enabled()
  // follows what the file says at that moment.
  const AutostartEntry entry(dir.path() / "autostart", "/opt/heart well/bin/heartwell-desktop");
  EXPECT_FALSE(entry.enabled()) << "no entry";
  ASSERT_EQ(entry.setEnabled(true), "");
  EXPECT_TRUE(entry.enabled());
  const std::string text = readFile(entry.file());
  EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"/opt/heart well/bin/heartwell-desktop\""), std::string::npos);
  ASSERT_EQ(entry.setEnabled(false), "");
  EXPECT_FALSE(entry.enabled());
  EXPECT_TRUE(std::filesystem::exists(entry.file())) << "off is remembered, not deleted";

  // Written by hand without the X-GNOME key, so Hidden=true alone has to be enough to count as
  // off.
  writeFile(entry.file(), "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
  EXPECT_FALSE(entry.enabled()) << "hidden by the user's desktop";
}

// The entry names the program by its name only when a login session's PATH finds this very
// file under that name.
TEST(Autostart, NamesTheProgramWhenThePathFindsItElseItsAbsolutePath) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  env::PosixFiles files;
  const fs::path self = dir.path() / "install" / "heartwell-desktop";
  writeFile(self, "program");
  // The same file name with other contents, to show that the name alone is not enough: the file
  // found has to be the program itself.
  writeFile(dir.path() / "other" / "heartwell-desktop", "another program");
  fs::create_directories(dir.path() / "links");
  fs::create_symlink(self, dir.path() / "links" / "heartwell-desktop");
  fs::create_directories(dir.path() / "hard");
  // A hard link has a path of its own and no link to follow, so comparing resolved paths would not
  // recognise it. It has to be known by being the same file on disk.
  fs::create_hard_link(self, dir.path() / "hard" / "heartwell-desktop");
  fs::create_directories(dir.path() / "empty");
  fs::create_directories(dir.path() / "folder" / "heartwell-desktop");
  const std::string d = dir.path().string();
  struct Case {
    const char* name;
    std::string searchPath;
    fs::path expected;
  };
  // The two cases with a wrong thing in the first folder end differently. Another program of that
  // name would be the one started, so the absolute path is needed; a directory of that name is
  // passed over by the search, so the name still leads to this program.
  const Case cases[] = {
      {"found in its own folder", d + "/empty:" + d + "/install", "heartwell-desktop"},
      {"found through a link", "/nonexistent:" + d + "/links", "heartwell-desktop"},
      {"found as a hard link", d + "/hard", "heartwell-desktop"},
      {"another program of the name comes first", d + "/other:" + d + "/install", self},
      {"a folder of the name is no program", d + "/folder:" + d + "/install", "heartwell-desktop"},
      {"not on the PATH", d + "/empty:/nonexistent", self},
      {"empty PATH", "", self},
      {"relative folders are skipped", "install::.", self},
  };
  // From the temporary folder, so that the relative folders would find the program.
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(autostartCommand(files, self, c.searchPath), c.expected);
  }
  fs::current_path(previous);
  EXPECT_EQ(autostartCommand(files, d + "/gone", d + "/install"), d + "/gone")
      << "a program that cannot be looked at keeps its path";

  const AutostartEntry entry(dir.path() / "autostart",
                             autostartCommand(files, self, d + "/install"));
  ASSERT_EQ(entry.setEnabled(true), "");
  // The line breaks on both sides pin the complete line: the bare name, with no quotes and no
  // folder.
  EXPECT_NE(readFile(entry.file()).find("\nExec=heartwell-desktop\n"), std::string::npos);
}

TEST(Autostart, ExecArgumentsAreQuotedForDesktopEntries) {
  // A plain path stays as it is. A space or a special character puts the whole argument in double
  // quotes, inside which the dollar sign, backquote, double quote and backslash each get a
  // backslash. A percent sign is doubled, since a single one starts a field code in an Exec line.
  // The empty argument becomes a pair of quotes, without which it would vanish from the command.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/heartwell-desktop", "/usr/bin/heartwell-desktop"},
      {"/home/a b/x", "\"/home/a b/x\""},
      {"/tmp/$HOME`x`\"\\", "\"/tmp/\\$HOME\\`x\\`\\\"\\\\\""},
      {"/tmp/100%", "\"/tmp/100%%\""},
      {"", "\"\""},
  };
  for (const auto& [argument, quoted] : cases) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(execQuoted(argument), quoted);
  }
}

// Answers every load at once with items named after the source's generation.
class CountingSource final : public ThisDayItemsSource {
 public:
  explicit CountingSource(int generation) : generation_(generation) {}
  // The completion is called before this returns, on the caller's thread. The item's uid carries
  // the generation, "account-1" for the first source, so a test can read from a result which
  // source gave it.
  void loadItems(std::function<void(ItemsResult)> completion) override {
    ThisDayItem item;
    item.entryUid = "account-" + std::to_string(generation_);
    completion(ItemsResult::success({item}));
  }

 private:
  int generation_;
};

TEST(AccountGuard, AnotherAccountStartsOverWithAFreshSource) {
  test::TestEnv t;
  // Guards `stored`, which the guard reads through its callback while the test replaces it; the
  // callback may run on a thread of the executor.
  std::mutex mutex;
  std::string stored = credentialDigest({"a@example.com", "secret", std::nullopt, std::nullopt});
  int made = 0;
  int signOuts = 0;
  // The guard is given a way to read the current digest, a factory for sources and a sign-out
  // callback. The factory counts up before it builds, so the first source is generation 1 and each
  // later number shows that a new one was made.
  AccountGuard guard(
      t.executor,
      [&] {
        std::lock_guard lock(mutex);
        return stored;
      },
      [&] { return std::make_unique<CountingSource>(++made); }, [&] { ++signOuts; });

  // Makes one load look like a plain call: the completion fills the promise and the future is
  // waited on. Nothing runs the main queue meanwhile, so the guard has to answer without it.
  auto load = [&] {
    std::promise<std::string> uid;
    guard.loadItems([&](ItemsResult result) { uid.set_value(result.value().front().entryUid); });
    auto future = uid.get_future();
    EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
    return future.get();
  };
  EXPECT_EQ(load(), "account-1");
  EXPECT_EQ(load(), "account-1") << "same credentials: the same source";
  {
    std::lock_guard lock(mutex);
    // Credentials with all four fields absent have a digest that differs from the one before.
    // Nobody tells the guard; it has to notice at the next load.
    stored = credentialDigest({std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  }
  EXPECT_EQ(load(), "account-2") << "signed out in the app";
  EXPECT_EQ(signOuts, 1);
  // Taking up the first account is not counted as a change: after three loads and two sources the
  // count is one.
  EXPECT_EQ(guard.changes(), 1);

  // Digests tell apart what differs, and hold nothing readable.
  const std::string digest = credentialDigest({"a", "b", std::nullopt, std::nullopt});
  EXPECT_NE(digest, credentialDigest({"ab", "", std::nullopt, std::nullopt}));
  EXPECT_NE(digest, credentialDigest({"a", "b", "", std::nullopt}));
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_EQ(digest.find("secret"), std::string::npos);
}

// A picture with a gradient across and a transparent corner: any pixel lost on the way to
// the file and back shows.
Bitmap testPicture(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* across = cairo_pattern_create_linear(0, 0, width, 0);
  cairo_pattern_add_color_stop_rgb(across, 0, 0.9, 0.2, 0.1);
  cairo_pattern_add_color_stop_rgb(across, 1, 0.1, 0.3, 0.8);
  cairo_set_source(cr, across);
  cairo_paint(cr);
  cairo_pattern_destroy(across);
  // The clear operator sets colour and alpha to zero, where ordinary drawing could only paint
  // over. The 3 × 3 corner thus shows whether transparency survives being kept.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, 0, 0, 3, 3);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return Bitmap(surface);
}

// Sizes and strides are compared first because the memory comparison takes its length from the
// first bitmap alone and would run past a smaller second one. Bitmaps of different strides count
// as different. The data is read without a flush, so drawing must be finished beforehand.
bool samePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  const int stride = cairo_image_surface_get_stride(a.surface());
  if (stride != cairo_image_surface_get_stride(b.surface())) return false;
  return std::memcmp(cairo_image_surface_get_data(a.surface()),
                     cairo_image_surface_get_data(b.surface()),
                     static_cast<size_t>(stride) * a.height()) == 0;
}

TEST(KeptFrames, AccountKeysComeFromTheDigestAndTellNothingOfIt) {
  const std::string a = credentialDigest({"a@example.com", "secret", std::nullopt, std::nullopt});
  const std::string b = credentialDigest({"b@example.com", "secret", std::nullopt, std::nullopt});
  const std::string keyA = KeptFrames::accountKey(a);
  // 32 characters, all lower-case hex digits, so a key can be part of a file name without
  // escaping.
  EXPECT_EQ(keyA.size(), 32u);
  EXPECT_EQ(keyA.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(KeptFrames::accountKey(b).size(), 32u);
  EXPECT_NE(KeptFrames::accountKey(b), keyA);
  EXPECT_EQ(KeptFrames::accountKey(a), keyA) << "the same credentials, the same key";
  // Not the digest, nor a piece of it: the key is derived, slowly, from it.
  EXPECT_EQ(a.find(keyA), std::string::npos);
  EXPECT_NE(a.substr(0, 32), keyA);
  EXPECT_EQ(KeptFrames::accountKey(""), "") << "nobody signed in: no account";
  // Frames kept by earlier versions keep their names: the derivation never changes.
  EXPECT_EQ(KeptFrames::accountKey("0123456789abcdef0123456789abcdef"),
            "fe129aa74f74843316f637af187f2396");
}

TEST(KeptFrames, KeptForItsSlotOnlyReadableByTheUserAndReadBackWhole) {
  test::TempDir dir;
  test::TestEnv t;
  KeptFrames kept(t.files, dir.path() / "cache" / "frames");
  const std::string account =
      KeptFrames::accountKey(credentialDigest({"a@example.com", "pw", std::nullopt, std::nullopt}));
  // A slot is the account key, the family, the scale and the look. The picture of 728 × 340 pixels
  // is the medium widget's 364 × 170 at scale 2.
  const FrameSlot slot{account, WidgetFamily::systemMedium, 2, view::Appearance::light};
  const Bitmap picture = testPicture(728, 340);
  // The time ends in 123 milliseconds so that a date cut to whole seconds in the file would be
  // noticed. The entry's own 10 × 10 picture differs from the kept one, so mixing them up would
  // show as well.
  HeartwellEntry entry{env::Instant(std::chrono::milliseconds(1700000000123)), "entry-7",
                       testPicture(10, 10), std::nullopt};
  ASSERT_TRUE(kept.keep(slot, picture, entry).ok());

  const auto file = kept.fileOf(slot);
  EXPECT_EQ(file.parent_path(), kept.folder());
  EXPECT_TRUE(file.filename().string().starts_with(account + "-"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask leaves only the permission bits. 0600 lets the owner alone read and write the file;
  // the folder needs 0700, because entering a directory takes the execute bit.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(kept.folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Also the starting point for the damaged copies below, so it has to be read before the file is
  // overwritten.
  const std::string bytes = readFile(file);
  EXPECT_EQ(bytes.find("a@example.com"), std::string::npos);

  const auto found = kept.find(slot, 728, 340);
  ASSERT_TRUE(found);
  EXPECT_TRUE(samePixels(found->pixels, picture));
  EXPECT_EQ(found->entryUid, "entry-7");
  EXPECT_EQ(found->date, entry.date);

  // Any other slot, or another size than the window's, finds nothing.
  struct Case {
    const char* what;
    FrameSlot slot;
    int width, height;
  };
  const std::string other =
      KeptFrames::accountKey(credentialDigest({"b@example.com", "pw", std::nullopt, std::nullopt}));
  // Each case changes one thing against the frame that was kept, so a part of the slot left out of
  // the lookup shows up under its own name. The last one keeps the slot and changes only the size
  // asked for.
  for (const Case& c : std::vector<Case>{
           {"another account",
            {other, WidgetFamily::systemMedium, 2, view::Appearance::light},
            728,
            340},
           {"nobody", {"", WidgetFamily::systemMedium, 2, view::Appearance::light}, 728, 340},
           {"another family",
            {account, WidgetFamily::systemSmall, 2, view::Appearance::light},
            728,
            340},
           {"another scale",
            {account, WidgetFamily::systemMedium, 1, view::Appearance::light},
            728,
            340},
           {"the dark look",
            {account, WidgetFamily::systemMedium, 2, view::Appearance::dark},
            728,
            340},
           {"another size", slot, 364, 170}}) {
    EXPECT_FALSE(kept.find(c.slot, c.width, c.height)) << c.what;
  }
  EXPECT_FALSE(
      kept.keep({"", WidgetFamily::systemMedium, 2, view::Appearance::light}, picture, entry).ok())
      << "nothing is kept for nobody";

  // A damaged file reads as absent.
  for (const std::string& damaged :
       {bytes.substr(0, bytes.size() - 100), std::string("not a frame\n") + bytes, std::string()}) {
    // The damage goes to the very path that find reads: an end cut off by 100 bytes, a foreign
    // line before otherwise whole contents, and an empty file. The result must be "nothing found",
    // neither a crash nor half a picture.
    writeFile(file, damaged);
    EXPECT_FALSE(kept.find(slot, 728, 340));
  }
}

TEST(KeptFrames, ASignOutForgetsEveryFrameAndASwitchThoseOfTheAccountBefore) {
  test::TempDir dir;
  test::TestEnv t;
  KeptFrames kept(t.files, dir.path() / "frames");
  const std::string a =
      KeptFrames::accountKey(credentialDigest({"a@example.com", "pw", std::nullopt, std::nullopt}));
  const std::string b =
      KeptFrames::accountKey(credentialDigest({"b@example.com", "pw", std::nullopt, std::nullopt}));
  const Bitmap picture = testPicture(340, 340);
  const HeartwellEntry entry{env::Instant(), "e", std::nullopt, std::nullopt};
  auto slot = [](const std::string& account, int scale) {
    return FrameSlot{account, WidgetFamily::systemSmall, scale, view::Appearance::light};
  };
  // Two accounts with two scales each, so that forgetting has to go through all the frames of an
  // account and not just the first it meets.
  for (const auto& account : {a, b})
    for (int scale : {1, 2}) ASSERT_TRUE(kept.keep(slot(account, scale), picture, entry).ok());
  writeFile(dir.path() / "frames" / "README", "not ours");

  // Names the account to keep, not the one to forget: both frames of `a` go and both of `b` stay.
  // The frame at scale 2 is also read back, to show that it is still whole.
  kept.forgetAllBut(b);
  EXPECT_FALSE(std::filesystem::exists(kept.fileOf(slot(a, 1))));
  EXPECT_FALSE(std::filesystem::exists(kept.fileOf(slot(a, 2))));
  EXPECT_TRUE(kept.find(slot(b, 2), 340, 340));
  EXPECT_TRUE(std::filesystem::exists(kept.fileOf(slot(b, 1))));

  // The empty key matches no account, so nothing is spared and the frames of `b` go too. This is
  // the sign-out case.
  kept.forgetAllBut("");
  EXPECT_FALSE(std::filesystem::exists(kept.fileOf(slot(b, 1))));
  EXPECT_FALSE(std::filesystem::exists(kept.fileOf(slot(b, 2))));
  // Forgetting removes frames, not whatever lies in the folder: a file under another name outlasts
  // both calls.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "frames" / "README"));
}

}  // namespace
}  // namespace hw::desktop
