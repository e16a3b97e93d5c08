#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
  CLI::App app{"heartwell-widget: the Moments widget of the heartwell journal"};
  app.require_subcommand(1);
  CLI11_PARSE(app, argc, argv);
  return 0;
}
