#include "host/request_command.h"

#include <iostream>
#include <memory>

#include "env/console.h"
#include "env/env.h"
#include "env/executor.h"
#include "host/entry_json.h"
#include "host/widget_output.h"
#include "widget/heartwell_widget.h"
#include "widget/provider.h"
#include "widget/resource_bundle.h"
#include "widget/view/string_table.h"
#include "widget/widget_renderer.h"

namespace hw::host {

namespace {
constexpr auto kRequestTimeout = std::chrono::minutes(3);

int runRequest(const HeartwellWidgetBundle& bundle, RequestKind kind,
               const RequestCommandOptions& options) {
  view::GettextStringTable::adoptUserLocale();  // before any thread starts
  const WidgetConfiguration configuration = bundle.body().front().body();
  std::string error;
  const auto plan = planOutputs(configuration, options.family, options.out, error);
  if (!plan) {
    std::cerr << "heartwell-widget: " << error << "\n";
    return 2;
  }

  platform::Env& env = platform::Env::production();
  auto* executor = dynamic_cast<platform::QueueExecutor*>(env.executor);
  if (!executor) {
    std::cerr << "heartwell-widget: no main queue to run\n";
    return 1;
  }
  const Provider provider = Provider::production();
  TimelineContext context;
  context.family = plan->files.front().first;
  const auto answer = ask(provider, kind, context, executor->mainQueue(), kRequestTimeout);
  if (!answer) {
    std::cerr << "heartwell-widget: the provider gave no answer within "
              << std::chrono::duration_cast<std::chrono::seconds>(kRequestTimeout).count()
              << " s\n";
    return 1;
  }

  WidgetRenderer renderer(ResourceBundle::of<ResourceBundleClass>().strings(), *env.calendar);
  if (std::string failed =
          writeEntryPngs(configuration, answer->entry, *plan, options.scale, renderer,
                         HostCapabilities{!options.noContainerBackgrounds});
      !failed.empty()) {
    std::cerr << "heartwell-widget: " << failed << "\n";
    return 1;
  }
  env.console->writeLine(answerJson(*answer, *env.calendar)
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return 0;
}
}  // namespace

CLI::Validator familyValidator() { return CLI::IsMember({"small", "medium", "large", "all"}); }

CLI::Validator scaleValidator() {
  return CLI::Range(0.25, 8.0).description("a scale from 0.25 to 8 pixels per point");
}

void addRequestCommand(CLI::App& app, CommandContext& context, RequestKind kind,
                       const std::string& description) {
  auto options = std::make_shared<RequestCommandOptions>();
  CLI::App* command = app.add_subcommand(std::string(kindName(kind)), description);
  command->add_option("--family", options->family, "small, medium, large or all (default)")
      ->check(familyValidator());
  command->add_option("--scale", options->scale, "Pixels per point (default 2)")
      ->check(scaleValidator());
  command->add_option("--out", options->out,
                      "The PNG file for one family; for all, the directory that receives "
                      "small.png, medium.png and large.png (default: the current directory)");
  command->add_flag("--no-container-backgrounds", options->noContainerBackgrounds,
                    "Draw as a host without container backgrounds does (plain backgrounds)");
  command->callback(
      [options, kind, &context] { context.exitCode = runRequest(context.bundle, kind, *options); });
}

}  // namespace hw::host
