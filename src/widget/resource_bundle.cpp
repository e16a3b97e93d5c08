/*
 * Answers lookups of named colours and pictures, and holds the string table, for one resource
 * directory. A colour or picture lookup reads and parses assets.json again, so nothing is cached
 * between calls. Missing or malformed data ends as an empty result, not as an exception. The
 * string table is made once, in the constructor, from the directory that localeDirectory() picks.
 */
#include "widget/resource_bundle.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "env/paths.h"
#include "env/posix_files.h"

#ifndef HEARTWELL_LOCALE_DIR
#define HEARTWELL_LOCALE_DIR "locale"
#endif

namespace hw::widget {

namespace {
constexpr const char* kTextDomain = "heartwell";

// A bundle's files are small; anything larger is not one of them.
constexpr uint64_t kMaxResourceBytes = 8 << 20;

// An unreadable file, broken JSON and a root that is not an object give the same empty object, so
// a caller simply finds no such name.
nlohmann::json readAssets(env::Files& files, const std::filesystem::path& directory) {
  const auto read = files.readFile(directory / "assets.json", kMaxResourceBytes);
  if (!read) return nlohmann::json::object();
  // With exceptions off, a parse error yields a discarded value, which fails the is_object() test
  // below.
  nlohmann::json assets = nlohmann::json::parse(read->bytes, nullptr, /*allow_exceptions=*/false);
  return assets.is_object() ? assets : nlohmann::json::object();
}

// A PNG picture from bytes in memory; an invalid bitmap when they do not decode.
Bitmap pngBitmap(const std::string& bytes) {
  struct Reader {
    const std::string* bytes;
    size_t offset = 0;
  } reader{&bytes};
  // Cairo reads the whole stream before this call returns, so the reader can live on the stack.
  return Bitmap(cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        // The offset never passes the size, so the subtraction cannot wrap. Data that ends too
        // early becomes a read error and so an invalid bitmap.
        if (r->bytes->size() - r->offset < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes->data() + r->offset, length);
        r->offset += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader));
}
}  // namespace

ResourceBundle::ResourceBundle(std::filesystem::path directory, env::Files& files)
    : directory_(std::move(directory)), files_(&files) {
  // localeDirectory() reads directory_, which the initialiser list has already set.
  strings_ = std::make_shared<view::GettextStringTable>(kTextDomain, localeDirectory());
}

const ResourceBundle& ResourceBundle::installed() {
  // The installed bundle is read-only data of the program, reached from the view's drawing
  // wherever it happens; it reads through a file facet of its own.
  static env::PosixFiles files;
  // The bundle keeps a pointer to `files`, which is declared first and therefore destroyed after
  // it.
  static const ResourceBundle bundle(env::Paths::fromEnvironment().resourcesDir, files);
  return bundle;
}

std::optional<view::Color> ResourceBundle::color(const std::string& name,
                                                 view::Appearance appearance) const {
  const nlohmann::json assets = readAssets(*files_, directory_);
  auto lookUp = [&](const char* table) -> std::optional<view::Color> {
    const auto colors = assets.find(table);
    if (colors == assets.end() || !colors->is_object()) return std::nullopt;
    const auto value = colors->find(name);
    if (value == colors->end() || !value->is_string()) return std::nullopt;
    return view::Color::fromHex(value->get<std::string>(), name);
  };
  // A dark value that is absent or malformed falls through to the light table.
  if (appearance == view::Appearance::dark)
    if (auto dark = lookUp("colorsDark")) return dark;
  return lookUp("colors");
}

std::optional<view::ImageContent> ResourceBundle::image(const std::string& name) const {
  const nlohmann::json assets = readAssets(*files_, directory_);
  const auto images = assets.find("images");
  if (images == assets.end() || !images->is_object()) return std::nullopt;
  const auto entry = images->find(name);
  if (entry == images->end() || !entry->is_object()) return std::nullopt;
  const auto file = entry->find("file");
  if (file == entry->end() || !file->is_string()) return std::nullopt;
  double scale = 1;
  if (const auto s = entry->find("scale"); s != entry->end() && s->is_number())
    scale = s->get<double>();
  // The scale divides pixel sizes into points, so zero or a negative number rejects the picture. A
  // missing or non-numeric scale leaves 1.
  if (!(scale > 0)) return std::nullopt;
  const std::filesystem::path path = directory_ / file->get<std::string>();
  const auto read = files_->readFile(path, kMaxResourceBytes);
  if (!read) return std::nullopt;
  Bitmap bitmap = pngBitmap(read->bytes);
  if (!bitmap.valid()) return std::nullopt;
  return view::ImageContent{std::move(bitmap), name, scale};
}

std::filesystem::path ResourceBundle::localeDirectory() const {
  // An installed bundle carries compiled tables; the source tree carries only their .po
  // sources, compiled into the build tree.
  const std::filesystem::path own = directory_ / "locale";
  // The error code keeps a missing directory from throwing: the loop is then skipped and the build
  // tree's tables are used.
  std::error_code error;
  for (std::filesystem::directory_iterator it(own, error), end; !error && it != end;
       it.increment(error)) {
    if (std::filesystem::exists(it->path() / "LC_MESSAGES" / (std::string(kTextDomain) + ".mo"),
                                error))
      return own;
  }
  return HEARTWELL_LOCALE_DIR;
}

const view::StringTable& ResourceBundle::strings() const { return *strings_; }

}  // namespace hw::widget
