// halvdb sample --out FOLDER [--plans N] [--seed S] [--managed-care M]: a fictional insurance
// update set in the exact byte formats of the service's update files, for trying out and
// measuring updates; with --managed-care also a managed care set of M plans in the same
// folder.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "halvdb/registry.h"
#include "halvdb/session.h"
#include "updater/sample/sample.h"

namespace halv::halvdb {
namespace {

struct SampleCommandOptions {
  std::string out;
  updater::SampleOptions sample;
};

int RunSample(const SampleCommandOptions& options) {
  updater::SampleSummary s;
  std::string error = updater::WriteSampleUpdateSet(options.out, options.sample, &s);
  if (!error.empty()) return Fail(error);
  std::printf(
      "%ld plans written to %s: %ld employers, %ld carriers, %ld fee schedules, %ld + %ld "
      "notes, %ld + %ld deletions, %d files\n",
      s.employers, options.out.c_str(), s.employers, s.carriers, s.fee_schedules, s.notes1,
      s.notes2, s.delete_pur, s.delete_old, s.files);
  if (options.sample.managed_care_plans > 0) {
    const updater::ManagedCareSampleSummary& m = s.managed_care;
    std::printf(
        "%ld managed care plans written to %s: %ld ADA codes, %ld modifiers, %ld "
        "administrators, %ld fee lines, %ld plan codes, %ld + %ld + %ld deletions, %d files\n",
        m.plans, options.out.c_str(), m.procedure_codes, m.modifiers, m.administrators,
        m.fee_lines, m.plan_codes, m.deleted_plans, m.deleted_plan_codes,
        m.deleted_administrators, m.files);
  }
  return kExitOk;
}

Command SetupSample(CLI::App& app) {
  auto options = std::make_shared<SampleCommandOptions>();
  auto* sub = app.add_subcommand(
      "sample",
      "Write a fictional insurance update set, and a managed care set with --managed-care (for "
      "trying out and measuring updates)");
  sub->add_option("--out", options->out, "Folder for the update files (created; must hold no update set)")
      ->required()
      ->type_name("FOLDER");
  sub->add_option("--plans", options->sample.plans, "Number of plans")
      ->check(CLI::Range(1, updater::kSampleMaxPlans))
      ->default_val(500)
      ->type_name("N");
  sub->add_option("--seed", options->sample.seed, "The same seed gives the same set")
      ->check(CLI::NonNegativeNumber)
      ->default_val(1)
      ->type_name("S");
  sub->add_option("--managed-care", options->sample.managed_care_plans,
                  "Also write a managed care set of M plans (ada.001, plans.001, fee.001, ...)")
      ->check(CLI::Range(1, updater::kSampleMaxManagedCarePlans))
      ->type_name("M");
  return {sub, [options] { return RunSample(*options); }};
}

const CommandRegistrar kRegistrar{"sample", SetupSample};

}  // namespace
}  // namespace halv::halvdb
