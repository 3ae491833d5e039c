/*
 * Fills one complete job with fixed values that the case-document tests repeat literally in their
 * expectations, so a change here has to be carried into them. Tests that need a sparser case reset
 * single fields on their own instance.
 */
#include "case_documents_fixture.hpp"

namespace brenvolta_documents::testing {

using brenvolta_core::CalendarDate;
using brenvolta_core::CustomerKind;
using brenvolta_core::Decimal;
using brenvolta_core::Money;
using brenvolta_core::pdr::EstimateItem;
using brenvolta_core::pdr::ItemSection;
using brenvolta_core::pdr::Panel;
using brenvolta_core::pdr::PanelEntry;
using brenvolta_core::pdr::PanelPrice;

CaseFixture::CaseFixture() {
  auto& issuer = config.issuer;
  issuer.name = "Dellenwerk Nord GmbH";
  issuer.street = "Industriestraße 12";
  issuer.postal_code = "22525";
  issuer.city = "Hamburg";
  issuer.country_code = "DE";
  issuer.tax_number = "27/123/45678";
  // One taxed and one exempt code. The exempt one carries a note, which the estimate prints as a
  // small text below its totals.
  config.tax_codes = {
      {"U19", "19 % USt", *Decimal::parse("19"), {}, std::nullopt},
      {"U0", "0 % USt", *Decimal::parse("0"), brenvolta_core::invoice::config::TaxTreatment::exempt,
       "Steuerfreie Leistung nach § 4 UStG."},
  };

  customer.kind = CustomerKind::Business;
  customer.company_name = "Autohaus Berger KG";
  customer.first_name = "Eva";
  customer.last_name = "Berger";
  customer.street = "Mariahilfer Straße 7";
  customer.postal_code = "1060";
  customer.city = "Wien";
  // Differs from the issuer's country, so the recipient's address ends with a country line.
  customer.country_code = "AT";

  job.job_number = "A-00012";
  job.data.damage_description = "Hagelschaden auf Motorhaube und Dach";
  auto& c = job.data.case_details;
  c.damage_type = "Hagel";
  c.insurance_company = "Allianz";
  c.insurance_policy_number = "VS-4711";
  c.claim_number = "SN-0815";
  // Zero is a set value, not a missing one: the facts show it as "0,00 €".
  c.deductible = Money::from_cents(0);
  c.custom_reference = "REF-7";
  c.repair_start = *CalendarDate::from_ymd(2026, 3, 9);
  c.repair_end = *CalendarDate::from_ymd(2026, 3, 12);
  c.repair_location = "Werkstatt Hamburg";

  // The optional must hold a vehicle before its data can be referenced.
  vehicle.emplace();
  auto& v = vehicle->data;
  v.make = "VW";
  v.model = "Golf";
  v.variant = "GTI";
  v.registration_number = "HH-AB 123";
  v.vin = "WVWZZZ1KZAW000001";
  v.mileage_km = 123456;

  PanelEntry bonnet;
  bonnet.panel = Panel::Motorhaube;
  bonnet.pricing = PanelPrice{Money::from_cents(15000)};
  EstimateItem fitting;
  fitting.section = ItemSection::Labour;
  fitting.description = "Demontage Dachreling";
  fitting.quantity = *Decimal::parse("2");
  fitting.unit_price = Money::from_cents(5000);
  // The net sum is 150,00 + 2 × 50,00 = 250,00 €, the base of the totals and of the repair order's
  // costs.
  calculation.data.panels = {bonnet};
  calculation.data.items = {fitting};
  calculation.meta.version = 4;
}

}  // namespace brenvolta_documents::testing
