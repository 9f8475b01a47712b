/*
 * Fills a practice database with sample records taken from fixed tables. One Filler object does
 * the work: run opens a session and the six record files, then writes procedures, fees and plans
 * in that order, stopping at the first failure and returning its text. Procedures are numbered by
 * their position in SampleProcedures(), and the fee step counts through the same list again, so
 * both loops must see the same order. Each plan follows its employer and is followed by its
 * coverage and payments, linked through numbers read back from the records just added.
 */
#include "practice/sample.h"

#include <array>
#include <string_view>
#include <vector>

#include "practice/database.h"
#include "practice/files.h"
#include "practice/kvr.h"
#include "practice/kvrdb.h"
#include "practice/records.h"
#include "practice/sample_codes.h"

namespace halv::practice {
namespace {

// The percent also decides which schedule carries charges: fees() treats 100 as the office's own
// schedule, so a second row at 100 would get them too.
struct FeeSchedule {
  int number;
  std::string_view name;
  int percent;  // of the office's usual fee, rounded to whole dollars
};
constexpr FeeSchedule kSchedules[] = {{1, "OFFICE", 100}, {2, "UCR", 115}, {3, "SENIOR", 90}};

struct SamplePayment {
  std::string_view digits;
  std::int32_t cents;
};

// first and last are four digits without the leading "D" or "0"; addCoverage puts that in front of
// both ends of the range.
struct SampleCoverage {
  std::string_view name, first, last;
  std::uint8_t percent, deductible_type;
};

// One row becomes an employer record, a plan record and the coverage and payment records of that
// plan. The rows below fill the fields by position, so a field added or moved here must be added
// or moved in each row.
struct SamplePlan {
  std::string_view halvic_number;  // empty: entered by hand
  std::string_view carrier, group_plan, street, city, state, zip, phone, group_number, payer_id;
  std::uint8_t benefit_month;
  std::int32_t import_date, annual_maximum;
  std::int16_t fee_schedule;
  std::int32_t individual_deductible, family_deductible;
  std::string_view employer, employer_street, employer_city, employer_zip, employer_phone;
  // Read in step with CoverageCategories(), entry 0 for the first category, so that list must not
  // grow beyond the 11 entries here. Ignored when own_coverage has rows.
  std::array<std::uint8_t, 11> percents;  // per standard category; empty plan: own coverage
  std::vector<SampleCoverage> own_coverage;
  std::vector<SamplePayment> payments;
};

std::vector<SamplePlan> samplePlans() {
  return {
      {kSamplePlanA,
       "Quillmont Dental Trust",
       "Brindlewood Public Schools",
       "P.O. Box 4410",
       "Springfield",
       "IL",
       "62704",
       "2175550142",
       "BPS-2210",
       "61923",
       1,
       20230601,
       150000,
       0,
       5000,
       15000,
       "Brindlewood Public Schools",
       "1200 Harmon Ave",
       "Springfield",
       "62701",
       "2175550117",
       {100, 80, 50, 80, 80, 80, 50, 50, 80, 50, 80},
       {},
       {{"0120", 4400},
        {"0150", 7600},
        {"0274", 5200},
        {"1110", 7800},
        {"1120", 5800},
        {"2150", 12800},
        {"2391", 12800},
        {"7140", 13200}}},
      {kSamplePlanB,
       "Varrow Benefit Plans",
       "Tannerby Foods",
       "2250 Market St",
       "Columbus",
       "OH",
       "43215",
       "6145550163",
       "TF100",
       "",
       7,
       20240115,
       100000,
       2,
       2500,
       7500,
       "Tannerby Foods",
       "88 River Rd",
       "Columbus",
       "43219",
       "6145550108",
       {100, 70, 50, 70, 70, 70, 50, 50, 70, 0, 70},
       {},
       {{"0120", 3900}, {"1110", 6900}, {"2140", 9600}, {"3330", 84000}, {"7210", 22500}}},
      {"",
       "Ostrel Mutual Dental",
       "Ketterline Tool & Die",
       "40 Union Blvd",
       "Madison",
       "WI",
       "53703",
       "6085550131",
       "KTD-7",
       "",
       1,
       0,
       125000,
       1,
       5000,
       0,
       "Ketterline Tool & Die",
       "1712 Mill St",
       "Madison",
       "53704",
       "6085550122",
       {},
       {{"Preventive", "0100", "1999", 100, kPreventiveDeductible},
        {"Basic", "2000", "4999", 80, kStandardDeductible},
        {"Major", "5000", "9999", 50, kStandardDeductible}},
       {}},
  };
}

// Meant for one run per object: session_ and handles_ belong to that run, and the summary is a
// reference that must outlive the object.
class Filler {
 public:
  Filler(bool d_codes, PracticeSampleSummary& summary) : d_codes_(d_codes), summary_(summary) {}
  // Ends the session on each way out of run, failed or not, which is how the caller gets the
  // library back with no session open.
  ~Filler() {
    if (session_) KDB_EndSession(session_);
  }

  // Returns an empty string on success. The first two failures have fixed texts because there is
  // no session yet whose error number failure() could ask for.
  std::string run(const std::string& folder) {
    if (KDB_InitDataBase(folder.c_str()) != kInitReady) return "no practice database at " + folder;
    session_ = KDB_StartSession(1);
    if (!session_) return "cannot start a session";
    // Alone in a new database: exclusive opens, no record locks needed.
    KDB_SetAccessMode(session_, kAccessExclusive);
    // The files are opened before the first record is written, so one that cannot be opened stops
    // the run while the database is still empty.
    for (int number :
         {kProcedureFile, kFeeFile, kPlanFile, kEmployerFile, kCoverageFile, kPaymentFile}) {
      if (!open(number)) return failure("open", number);
    }
    // The first step that fails keeps the later ones from running, and add has already left the
    // reason in error_.
    if (!procedures() || !fees() || !plans()) return error_;
    return {};
  }

 private:
  static constexpr std::size_t kFiles = 6;

  bool open(int number) {
    FileHandle h = KDB_OpenFile(session_, number);
    if (!h) return false;
    handles_[slot(number)] = h;
    return true;
  }
  // Index into handles_, which needs kFiles entries for the results 0 to 5. The default case
  // stands for the payment file, so a further file needs its own case and a larger kFiles.
  static std::size_t slot(int number) {
    switch (number) {
      case kProcedureFile:
        return 0;
      case kFeeFile:
        return 1;
      case kPlanFile:
        return 2;
      case kEmployerFile:
        return 3;
      case kCoverageFile:
        return 4;
      default:
        return 5;
    }
  }
  // Asks for the session's last error number, so it has to be called right after the call that
  // failed, before another one on the same session.
  std::string failure(std::string_view what, int number) {
    error_ = "cannot " + std::string(what) + " practice file " + std::to_string(number) +
             " (error " + std::to_string(KDB_GetLastErrorNum(session_)) + ")";
    return error_;
  }
  // Takes the record by non-const reference and passes its own buffer, since plans() reads the
  // employer and plan numbers out of the record after the add.
  template <class Record>
  bool add(int file, Record& r) {
    if (KDB_AddRec(handles_[slot(file)], r.data()) == kKdbOk) return true;
    failure("add a record to", file);
    return false;
  }

  bool procedures() {
    int number = 0;
    for (const SampleProcedure& p : SampleProcedures()) {
      PracticeProcedureRecord r;
      r.setCode(ProcedureCode(p.digits, d_codes_));
      r.setDescription(p.description);
      // Numbers start at 1 and retired codes use one up as well; fees() relies on both.
      r.setProcedureNumber(++number);
      if (p.use == SampleCodeUse::Charge) r.setKind(PracticeProcedureRecord::kNotTreatment);
      if (p.use == SampleCodeUse::Retired) r.setRetired(1);
      if (!add(kProcedureFile, r)) return false;
      ++summary_.procedure_codes;
    }
    return true;
  }

  bool fees() {
    for (const FeeSchedule& s : kSchedules) {
      // A schedule's name record goes into the same file as its fees; it sets a schedule number
      // but no procedure number.
      PracticeFeeRecord name;
      name.setScheduleNumber(static_cast<std::int16_t>(s.number));
      name.setScheduleName(s.name);
      if (!add(kFeeFile, name)) return false;
      ++summary_.fee_schedules;
      int number = 0;
      for (const SampleProcedure& p : SampleProcedures()) {
        // Counted before the skips below, so a procedure without a fee still moves the number on
        // and later fees stay with their procedures.
        ++number;
        // Retired codes carry no fee; charges only at the office's own fee.
        if (p.use == SampleCodeUse::Retired || p.fee <= 0) continue;
        if (p.use == SampleCodeUse::Charge && s.percent != 100) continue;
        PracticeFeeRecord fee;
        fee.setProcedureNumber(number);
        fee.setScheduleNumber(static_cast<std::int16_t>(s.number));
        // Dollars times percent gives cents; adding 50 and dividing by 100 rounds to the nearest
        // dollar, halves up, and the last factor turns it back into cents. A fee of 45 at 115
        // percent: 5175 + 50 = 5225, then 52, then 5200 cents.
        fee.setAmount((p.fee * s.percent + 50) / 100 * 100);
        if (!add(kFeeFile, fee)) return false;
        ++summary_.fees;
      }
    }
    return true;
  }

  bool plans() {
    for (const SamplePlan& p : samplePlans()) {
      PracticeEmployerRecord e;
      e.setName(p.employer);
      e.setAddress1(p.employer_street);
      e.setCity(p.employer_city);
      e.setState(p.state);
      e.setZip(p.employer_zip);
      e.setTelephone(p.employer_phone);
      if (!add(kEmployerFile, e)) return false;

      PracticePlanRecord r;
      // Valid only after the employer has been added, which is why that record is written first.
      r.setEmployerNumber(e.employerNumber());
      r.setCarrierName(p.carrier);
      r.setGroupPlanName(p.group_plan);
      r.setStreetAddress(p.street);
      r.setCity(p.city);
      r.setState(p.state);
      r.setZip(p.zip);
      r.setTelephone(p.phone);
      r.setGroupNumber(p.group_number);
      r.setPayerId(p.payer_id);
      r.setBenefitYearStartMonth(p.benefit_month);
      // An empty Halvic number marks a plan entered by hand, so the third plan gets 0 here.
      r.setAddedByInterface(p.halvic_number.empty() ? 0 : 1);
      r.setImportDate(p.import_date);
      r.setAnnualMaximum(p.annual_maximum);
      r.setFeeScheduleNumber(p.fee_schedule);
      r.setHalvicPlanNumber(p.halvic_number);
      r.setIndividualDeductible(kStandardDeductible, p.individual_deductible);
      r.setFamilyDeductible(kStandardDeductible, p.family_deductible);
      if (!add(kPlanFile, r)) return false;
      // The plan names itself once its number is known.
      r.setPlanNumberCopy(r.planNumber());
      // Second write of the same record: the plan number is not known until the add, so the copy
      // of it cannot be part of the first write.
      if (KDB_WriteRec(handles_[slot(kPlanFile)], r.data()) != kKdbOk) {
        failure("rewrite a record of", kPlanFile);
        return false;
      }
      ++summary_.plans;
      if (!coverage(p, r.planNumber()) || !payments(p, r.planNumber())) return false;
    }
    return true;
  }

  bool addCoverage(std::int32_t plan, const SampleCoverage& c) {
    PracticeCoverageRecord r;
    r.setPlanNumber(plan);
    r.setFirstCode(ProcedureCode(c.first, d_codes_));
    r.setLastCode(ProcedureCode(c.last, d_codes_));
    r.setName(c.name);
    r.setPercent(c.percent);
    r.setDeductibleType(c.deductible_type);
    if (!add(kCoverageFile, r)) return false;
    ++summary_.coverage;
    return true;
  }

  // A plan's own rows replace the standard categories altogether; they are never mixed.
  bool coverage(const SamplePlan& p, std::int32_t plan) {
    for (const SampleCoverage& c : p.own_coverage)
      if (!addCoverage(plan, c)) return false;
    if (!p.own_coverage.empty()) return true;
    std::size_t i = 0;
    for (const CoverageCategory& category : CoverageCategories()) {
      // The index moves with the category loop. A percent of 0, such as the tenth of the second
      // plan, still produces a coverage record.
      if (!addCoverage(plan, {category.name, category.first, category.last, p.percents[i++],
                              category.deductible_type}))
        return false;
    }
    return true;
  }

  bool payments(const SamplePlan& p, std::int32_t plan) {
    for (const SamplePayment& pay : p.payments) {
      PracticePaymentRecord r;
      r.setPlanNumber(plan);
      r.setCode(ProcedureCode(pay.digits, d_codes_));
      r.setAmount(pay.cents);
      // Payments have no date of their own and take the plan's import date. The third plan's date
      // is 0, but it has no payments.
      r.setDate(p.import_date);
      if (!add(kPaymentFile, r)) return false;
      ++summary_.payments;
    }
    return true;
  }

  bool d_codes_;
  PracticeSampleSummary& summary_;
  // Zero until run has started a session; the destructor tests it.
  SessionHandle session_ = 0;
  FileHandle handles_[kFiles] = {};
  std::string error_;
};

}  // namespace

std::string FillPracticeSample(const std::string& folder, bool d_codes,
                               PracticeSampleSummary* summary) {
  PracticeSampleSummary local;
  // Without a summary from the caller the counts go into a local one and are dropped, so Filler
  // need not test for null. The temporary Filler, and with it the session, ends before this
  // function returns.
  return Filler(d_codes, summary ? *summary : local).run(folder);
}

}  // namespace halv::practice
