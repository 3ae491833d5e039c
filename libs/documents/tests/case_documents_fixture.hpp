#pragma once

// One job of a business customer with vehicle, case details and a saved
// calculation, shared by the case-document tests.

#include <brenvolta_core/customer.hpp>
#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/job.hpp>
#include <brenvolta_core/pdr/job_calculation.hpp>
#include <brenvolta_core/vehicle.hpp>
#include <brenvolta_documents/build.hpp>
#include <optional>

namespace brenvolta_documents::testing {

struct CaseFixture {
  brenvolta_core::invoice::config::InvoicingConfig config;
  brenvolta_core::CustomerData customer;
  brenvolta_core::Job job;
  std::optional<build::Logo> logo;
  std::optional<brenvolta_core::Vehicle> vehicle;
  brenvolta_core::pdr::JobCalculation calculation;

  // The full job: business customer in Austria, vehicle with every field,
  // damage description, insurance data, repair dates and place; a
  // calculation (version 4) of the bonnet at 150,00 € and two hours of
  // fitting at 50,00 € each.
  CaseFixture();

  build::CaseContext context() const {
    return {config, customer, job,
            logo,   vehicle,  *brenvolta_core::CalendarDate::from_ymd(2026, 3, 5)};
  }
};

}  // namespace brenvolta_documents::testing
