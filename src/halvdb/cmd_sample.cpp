// halvdb sample --out FOLDER [--plans N] [--seed S] [--managed-care M [--package DIR
// [--update-package]]] [--disks N]: a fictional insurance update set in the exact byte formats
// of the service's update files, for trying out and measuring updates; with --managed-care
// also a managed care set of M plans in the same folder, with --package that set as a
// package whose program unpacks it, with --disks the insurance set split over disk folders.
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
  std::string package;          // folder of the managed care package, or none
  bool update_package = false;  // "mcmc01.01" and MCUPDATE.EXE instead of a full package
  int disks = 0;                // insurance disks to split the set over, or none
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
        m.plans, options.out.c_str(), m.procedure_codes, m.modifiers, m.administrators, m.fee_lines,
        m.plan_codes, m.deleted_plans, m.deleted_plan_codes, m.deleted_administrators, m.files);
  }
  if (!options.package.empty()) {
    error = updater::WriteSamplePackage(options.out, options.package, options.update_package);
    if (!error.empty()) return Fail(error);
    std::printf("managed care %s package written to %s\n",
                options.update_package ? "update" : "full", options.package.c_str());
  }
  if (options.disks > 0) {
    error = updater::SplitSampleOverDisks(options.out, options.disks);
    if (!error.empty()) return Fail(error);
    std::printf("insurance set split over %d disks: %s/disk1 ... disk%d\n", options.disks,
                options.out.c_str(), options.disks);
  }
  return kExitOk;
}

Command SetupSample(CLI::App& app) {
  auto options = std::make_shared<SampleCommandOptions>();
  auto* sub = app.add_subcommand(
      "sample",
      "Write a fictional insurance update set, and a managed care set with --managed-care (for "
      "trying out and measuring updates)");
  sub->add_option("--out", options->out,
                  "Folder for the update files (created; must hold no update set)")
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
  auto* package =
      sub->add_option("--package", options->package,
                      "Also pack the managed care set as the service ships it: marker "
                      "mcfc01.01 and program MCFULL.EXE, which unpacks the set where it runs")
          ->type_name("DIR");
  sub->add_flag("--update-package", options->update_package,
                "The package is an update package: marker mcmc01.01 and MCUPDATE.EXE")
      ->needs(package);
  sub->add_option("--disks", options->disks,
                  "Move the insurance files into disk folders disk1 ... diskN of the output "
                  "folder, each with its disk marker (DISK01OF.03 ...)")
      ->check(CLI::Range(1, updater::kSampleMaxDisks))
      ->type_name("N");
  package->needs(sub->get_option("--managed-care"));
  return {sub, [options] { return RunSample(*options); }};
}

const CommandRegistrar kRegistrar{"sample", SetupSample};

}  // namespace
}  // namespace halv::halvdb
