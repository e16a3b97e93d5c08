// heartwell-widget photo URL --out FILE.png: fetches one photo and fits it into 300 × 300
// exactly as the widget does (byte cache, HTTP cache, decoding, fitting), writes the fitted
// bitmap as PNG and prints its size as JSON, or {"image": null} when there is none.

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "env/console.h"
#include "env/files.h"
#include "host/commands.h"
#include "host/session.h"
#include "widget/view/png_encoder.h"

namespace hw::host {

namespace {

struct PhotoOptions {
  std::string url;
  std::string out;
};

int runPhoto(HostSession& session, const PhotoOptions& options) {
  // Every outcome completes: the idle time-out bounds the download; the bound here only
  // guards against a server that trickles bytes for ever.
  const auto photo = session.fetchPhoto(options.url, std::chrono::minutes(10));

  env::Console& console = *session.env().console;
  nlohmann::ordered_json out;
  if (!photo) {
    out["image"] = nullptr;
    console.writeLine(out.dump());
    return 1;
  }
  const auto png = view::encodePng(*photo);
  const auto written =
      png ? session.env().files->writeAtomically(options.out, *png)
          : env::Status(env::StatusCode::invalidData, "cannot encode the photo as PNG");
  if (!written.ok()) {
    console.writeLine(written.message());
    return 1;
  }
  out["width"] = photo->width();
  out["height"] = photo->height();
  console.writeLine(out.dump());
  return 0;
}

}  // namespace

void registerPhotoCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<PhotoOptions>();
  CLI::App* command = app.add_subcommand(
      "photo", "Fetch one photo and fit it into 300 x 300 as the widget does; write it as PNG");
  command->add_option("URL", options->url, "The photo's address")->required();
  command->add_option("--out", options->out, "Where to write the fitted photo (PNG)")->required();
  command->callback(
      [options, &context] { context.exitCode = runPhoto(context.session, *options); });
}

}  // namespace hw::host
