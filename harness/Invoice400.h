// The shape that the six built-in test invoices share: each one fills the
// manager's current request with one fixed invoice through the component's
// interfaces. The tests differ only in their data (Invoice400_01 to
// Invoice400_06 each give theirs) and so share this one body of code.
#pragma once

#include <string_view>
#include <vector>

#include "Corvanta400.h"
#include "comrt/atl.hpp"
#include "comrt/comdef.hpp"

class CQuilletDlg;

// How a test adds its Tarmed services.
enum class TarmedVariant {
  None,  // no Tarmed adder (test 01)
  A,     // the standard block with external factors 1.0
  B,     // the standard block
  C,     // the block, dignities, sections and a change of physician
  D,     // four reversing services
};

// The service families the row table feeds.
enum class ServiceFamily { Drug, Migel, Physio, Unclassified };

// One drug, MiGeL, physiotherapy or unclassified service call.
struct ServiceRow {
  ServiceFamily family;
  LONG tariff;  // DrugTariffType or MigelTariffType; unused otherwise
  const char16_t* code;
  double quantity;
  int dayOffset;  // date = now + dayOffset days
  const char16_t* text;
  double unit;
  double unitFactor;
  double amount;
  double vatRate;
  YesNoType ignoreValidate;
  const char16_t* remark;
};

// The fixed data of one test invoice.
struct Invoice400Data {
  const char* sourceName;  // names the test in reports
  MedicalRoleType medicalRole;
  BillingRoleType billingRole;
  LawType law;
  bool sortServices;
  bool responsibleIsProvider;
  PaymentModeType paymentMode;
  PurposeType purpose;
  LONG annulmentTimestamp;
  bool printReceiver;  // sets the sender text and receiver address for printing
  const char16_t* vatNumber;
  double prepaidAmount;
  bool esrWithTcToken;  // the 9-digit participant with TC token "52"
  const char16_t* esrReference;
  const char16_t* insuranceCompany;  // null: insurance by EAN only
  const char16_t* patientId;
  bool serviceLocation;
  // Switches of the Tarmed, cantonal, laboratory, drug, MiGeL and
  // physiotherapy adders, then of the unclassified one.
  LONG switches[6];
  LONG unclassifiedSwitch;
  TarmedVariant tarmed;
  int labDayOffset;
  std::vector<ServiceRow> rows;
};

class Invoice400 {
 public:
  Invoice400(CQuilletDlg* dialog, ICorvanta* manager, Invoice400Data data);
  virtual ~Invoice400();
  Invoice400(const Invoice400&) = delete;
  Invoice400& operator=(const Invoice400&) = delete;

  // Builds the whole invoice. False when an exception ended the build (it
  // was reported); the request is then not to be used. A batch run also
  // takes a build in which the component refused a call (its text was
  // shown) as failed: the invoice is not the test invoice it asked for.
  bool BuildInvoice();
  PaymentModeType PaymentMode() const { return m_data.paymentMode; }

 protected:
  void InitTestData();
  bool AddServices();
  void AddTarmedRecords(LONG sw);
  void AddCantonalRecords(LONG sw);
  void AddLabRecords(LONG sw);
  void AddFamilyRecords(ServiceFamily family, LONG sw);
  void AddTarmedBlock(ITarmedInput* input, DATE serviceDate, double unitFactorMT,
                      double unitFactorTT, LONG quantity2, LONG sessionNumber);
  void AddTarmed(ITarmedInput* input, const char16_t* code, const char16_t* reference,
                 double quantity, LONG session, DATE date, SideType side, YesNoType ignoreValidate,
                 LONG hook, double factorMT, double factorTT, const char16_t* remark);
  void SetPhysician(ITarmedInput* input, const char16_t* provider, const char16_t* responsible);
  // Shows the request's abort text when status is not yes.
  void CheckStatus(VARIANT_BOOL status);
  // Shows a refusal's abort text and counts it.
  void ShowRefusal(std::u16string_view text);
  LONG NextHook() { return m_lHook++; }
  void BuildSteps();

  CQuilletDlg* m_pDialog;
  comrt::com_ptr<ICorvanta> m_spManager;
  comrt::com_ptr<IMDInvoiceRequest> m_spRequest;
  MedicalRoleType m_eMedicalRole = enMedicalRoleEmployee;
  BillingRoleType m_eBillingRole = enBillingRoleBoth;
  CantonType m_eTreatmentCanton = enBL;
  SexType m_ePatientSex = enMale;
  LawType m_eLawType = enKVG;
  TreatmentType m_eTreatmentType = enAmbulatory;
  LanguageType m_eInvoiceLanguage = enGerman;
  SettlementType m_eSettlement = enSettlementElectronic;
  DATE m_dateBirth = 0;
  LONG m_lHook = 1;
  bool m_bServicesFailed = false;
  // The manager handed out no request; its abort text was shown.
  bool m_bRequestRefused = false;
  // Calls the component refused during the build, each shown.
  int m_nRefusedCalls = 0;
  CComBSTR m_bstrEanSection;
  CComBSTR m_bstrEanProvider;
  CComBSTR m_bstrEanResponsible;
  CComBSTR m_bstrEanOther;
  Invoice400Data m_data;
};

// The current local date and time as an OLE date.
DATE Invoice400Now();
