/*
 * Turns one command line into one provider request, a set of PNG files and one printed line.
 * addRequestCommand() registers the options and a callback; after parsing, the callback runs
 * runRequest(), which plans the files, asks the session for an answer, draws it and prints it, and
 * the exit status goes into the shared context. The validators limit what the parser accepts
 * before any of this runs.
 */
#include "host/request_command.h"

#include <iostream>
#include <memory>

#include "host/session.h"
#include "host/widget_output.h"
#include "widget/heartwell_widget.h"
#include "widget/view/string_table.h"

namespace hw::host {

namespace {
constexpr auto kRequestTimeout = std::chrono::minutes(3);

int runRequest(CommandContext& context, hosting::RequestKind kind,
               const RequestCommandOptions& options) {
  view::GettextStringTable::adoptUserLocale();  // before any thread starts
  Drawing drawing;
  drawing.configuration = context.bundle.body().front().body();
  // Planned before asking, so a bad family ends with status 2 and no request; the later failures
  // return 1.
  auto plan = planOutputs(drawing.configuration, options.family, options.out);
  if (!plan) {
    std::cerr << "heartwell-widget: " << plan.status().message() << "\n";
    return 2;
  }
  drawing.plan = std::move(*plan);
  drawing.scale = options.scale;
  drawing.host.containerBackgrounds = !options.noContainerBackgrounds;
  drawing.redacted = options.redacted;

  HostSession& session = context.session;
  TimelineContext timelineContext;
  // One request serves all the files: with several families the provider is told only the first in
  // the plan, and its single entry is drawn for each.
  timelineContext.family = drawing.plan.files.front().first;
  const auto answer = session.ask(kind, timelineContext, kRequestTimeout);
  if (!answer) {
    std::cerr << "heartwell-widget: the provider gave no answer within "
              << std::chrono::duration_cast<std::chrono::seconds>(kRequestTimeout).count()
              << " s\n";
    return 1;
  }
  // Printing comes last, so a printed line means that every planned file was written.
  if (const auto drawn = session.draw(answer->entry, drawing); !drawn.ok()) {
    std::cerr << "heartwell-widget: " << drawn.message() << "\n";
    return 1;
  }
  session.print(*answer);
  return 0;
}
}  // namespace

CLI::Validator familyValidator() { return CLI::IsMember({"small", "medium", "large", "all"}); }

CLI::Validator scaleValidator() {
  return CLI::Range(0.25, 8.0).description("a scale from 0.25 to 8 pixels per point");
}

void addRequestCommand(CLI::App& app, CommandContext& context, hosting::RequestKind kind,
                       const std::string& description) {
  // Parsing writes into this struct after the function has returned; the callback's copy of the
  // shared pointer keeps it alive until then. The context is captured by reference and must
  // outlive the parse.
  auto options = std::make_shared<RequestCommandOptions>();
  CLI::App* command = app.add_subcommand(std::string(hosting::kindName(kind)), description);
  command->add_option("--family", options->family, "small, medium, large or all (default)")
      ->check(familyValidator());
  command->add_option("--scale", options->scale, "Pixels per point (default 2)")
      ->check(scaleValidator());
  command->add_option("--out", options->out,
                      "The PNG file for one family; for all, the directory that receives "
                      "small.png, medium.png and large.png (default: the current directory)");
  command->add_flag("--no-container-backgrounds", options->noContainerBackgrounds,
                    "Draw as a host without container backgrounds does (plain backgrounds)");
  if (kind == hosting::RequestKind::placeholder)
    command->add_flag("--redacted", options->redacted,
                      "Draw the texts as rounded bars, as the desktop widget shows the "
                      "placeholder while it has nothing to show yet");
  command->callback(
      [options, kind, &context] { context.exitCode = runRequest(context, kind, *options); });
}

}  // namespace hw::host
