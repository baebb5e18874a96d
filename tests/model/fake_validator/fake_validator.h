// A scripted stand-in for the physiotherapy, the laboratory, the current
// miscellaneous-tariff, the Tarmed, the drug and the MiGeL validators. The test reaches the script
// of the loaded module through fake_validator_script and sets the answers before the calls; the
// fake records what it was given.
#ifndef CORVANTA_TESTS_MODEL_FAKE_VALIDATOR_H
#define CORVANTA_TESTS_MODEL_FAKE_VALIDATOR_H

#include "Validators.h"

struct FakeValidatorScript {
  // Answers. An operation fails with its result while its failure count is
  // above zero, and each failure counts down.
  HRESULT createSessionResult = E_FAIL;
  int createSessionFailures = 0;
  HRESULT openResult = E_FAIL;
  int openFailures = 0;
  HRESULT initializeResult = E_FAIL;
  int initializeFailures = 0;
  // The answer of every context and switch operation.
  HRESULT prepareResult = S_OK;
  const char16_t* abortText = u"fake refusal";
  const char16_t* softwareVersion = u"1.00.003";
  // Supported tariff types (miscellaneous only), closed by a null entry.
  const char16_t* tariffs[8] = {};

  // Records.
  int componentsCreated = 0;
  int sessionsHandedOut = 0;
  int opens = 0;
  int initializes = 0;
  LanguageType openLanguage = static_cast<LanguageType>(0);
  LONG testMode = -1;
  LanguageType messageLanguage = static_cast<LanguageType>(0);
  LONG switch1 = -1;
  LONG switch2 = -1;
  CantonType canton = static_cast<CantonType>(0);
  LawType law = static_cast<LawType>(0);
  LONG reserved = -1;
  SexType sex = static_cast<SexType>(-1);
  DATE birthdate = 0.0;
  int liveObjects = 0;
  // The last service validated (all but Tarmed: quantity, tax point,
  // tax-point value and date in validatedNumbers).
  int validates = 0;
  char16_t validatedCode[64] = {};
  double validatedNumbers[4] = {-1, -1, -1, -1};
  YesNoType validatedIgnore = static_cast<YesNoType>(-1);
  LONG validatedHook = -1;
  // Services the request took back after the validator accepted them.
  int withdraws = 0;

  // The validate answer and the status it writes (every validator).
  HRESULT validateResult = S_OK;
  LONG statusOut = 0;

  // ---- The service families (not Tarmed) --------------------------------------
  // What the session's getters answer: tax point, tax-point value, the
  // anonymous position (laboratory); the text is serviceText below.
  double unit = 0.0;
  double unitFactor = 0.0;
  const char16_t* anonymousCode = u"";
  // Miscellaneous: the tariff type, text and external factor validate got.
  char16_t validatedTariff[16] = {};
  char16_t validatedText[16] = {};
  double validatedExternal = -1.0;

  // ---- Tarmed only ----------------------------------------------------------
  // What the session's value operations answer after a validate.
  double taxPointMT = 0.0, taxPointTT = 0.0;
  double scalingMT = 0.0, scalingTT = 0.0;
  double unitFactorMT = 0.0, unitFactorTT = 0.0;
  double amountMT = 0.0, amountTT = 0.0;
  // The quantity the session writes back; without it the given one stays.
  bool changeQuantity = false;
  double quantityOut = 0.0;
  const char16_t* quantityChangeCode = u"0";
  LONG obligationCode = 0;
  HRESULT obligationResult = S_OK;
  LONG recordId = 0;
  // Null: the text getter fails (every validator with a text).
  const char16_t* serviceText = u"fake service";
  // The component's input object: creation, and one method (by its vtable
  // slot, 7..26) that answers innerResult instead of doing its work.
  HRESULT createInputResult = S_OK;
  int innerFailSlot = 0;
  HRESULT innerResult = E_FAIL;
  const char16_t* innerAbortText = u"inner refusal";
  int inputsCreated = 0;
  // What validate was given, and the external factors it read from the
  // input while it ran.
  const void* validatedInput = nullptr;
  char16_t validatedReference[64] = {};
  double validatedQuantity = -1.0;
  // Also physiotherapy and miscellaneous.
  LONG validatedSession = -1;
  DATE validatedDate = -1.0;
  SideType validatedSide = static_cast<SideType>(-1);
  double seenFactorMT = 0.0, seenFactorTT = 0.0;
};

// 0: physiotherapy, 1: miscellaneous, 2: laboratory, 3: Tarmed, 4: drugs,
// 5: MiGeL. Reset clears them.
extern "C" FakeValidatorScript* fake_validator_script(int which);
extern "C" void fake_validator_reset();

#endif
