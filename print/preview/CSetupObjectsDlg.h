// Dialog 113 "Setup Objects": the user picks the adjustable objects from
// all objects of the script and types their shifts, and the document's
// shift, in millimetres. It works on the caller's lists in place; the
// caller writes them only when the dialog ends with OK.
//
// A field the user leaves as it was shown keeps its value to the twip:
// only changed fields are stored, so showing a value with one decimal
// never rounds it.
#ifndef CORVANTA_PRINT_CSETUPOBJECTSDLG_H
#define CORVANTA_PRINT_CSETUPOBJECTSDLG_H

#include <QDialog>
#include <string>
#include <vector>

#include "print/mirvale/ObjectAdjustment.h"

class QLineEdit;
class QListWidget;

class CSetupObjectsDlg : public QDialog {
 public:
  // language: the LanguageType the title is in (English for any other).
  CSetupObjectsDlg(QWidget* parent, const std::vector<std::string>* objectNames,
                   std::vector<ObjectAdjustment>* adjustments, int language);

  // The dialog's title in a language.
  static const char* TitleFor(int language);

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void InsertAdjustable();
  void RemoveAdjustable();
  void SelectAdjustable(int index);
  void OnSelChange(int index);
  bool ExchangeValues(bool store);
  ObjectAdjustment* Find(const std::string& name);
  // One field shown from twips, remembering the text it was given.
  void Show(int field, LONG twips);
  bool StoreField(int field, LONG& twips) const;

  const std::vector<std::string>* m_pObjectNames;
  std::vector<ObjectAdjustment>* m_pAdjustments;
  int m_nCurrent = 0;
  bool m_bSelecting = false;
  QListWidget* m_all = nullptr;         // 220
  QListWidget* m_adjustable = nullptr;  // 228
  QLineEdit* m_name = nullptr;          // 225
  // 223, 224 (the entry) and 232, 233 (the document), with what they showed.
  QLineEdit* m_fields[4] = {};
  std::string m_shown[4];
};

#endif
