/*
 * Runs a dialog with two case-insensitively sorted lists and edits the caller's vector of
 * adjustments as the user works. A list row and its vector entry are matched by name, not by
 * index, because the vector is never sorted. A change of selection goes through OnSelChange, which
 * stores the fields under the name still in m_name before it loads the next entry. m_bSelecting
 * silences the list's signal while code moves or removes rows. Edits reach the vector at once, so
 * cancelling does not undo them there.
 */
#include "print/preview/CSetupObjectsDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "comrt/widgets.hpp"
#include "print/preview/MillimetreField.h"

namespace {

enum Field { kDx = 0, kDy = 1, kDocDx = 2, kDocDy = 3 };

// The row a name takes in a list sorted without regard to case.
int SortedRow(const QListWidget* list, const QString& name) {
  int row = 0;
  // Equal names count as smaller, so a duplicate goes after those present. With Box and Line in
  // the list, label passes Box, stops at Line and gets row 1.
  while (row < list->count() &&
         QString::compare(list->item(row)->text(), name, Qt::CaseInsensitive) <= 0) {
    ++row;
  }
  return row;
}

void AddSorted(QListWidget* list, const QString& name) {
  list->insertItem(SortedRow(list, name), name);
}

QListWidget* MakeList(QWidget* parent, int id, const QRect& rect) {
  auto* list = new QListWidget(parent);
  list->setObjectName(QStringLiteral("ctl%1").arg(id));
  list->setGeometry(rect);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  return list;
}

QLineEdit* MakeEdit(QWidget* parent, int id, const QRect& rect, bool rightAligned) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QStringLiteral("ctl%1").arg(id));
  edit->setGeometry(rect);
  if (rightAligned) edit->setAlignment(Qt::AlignRight);
  return edit;
}

void MakeLabel(QWidget* parent, int id, const QRect& rect, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QStringLiteral("ctl%1").arg(id));
  label->setGeometry(rect);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

}  // namespace

const char* CSetupObjectsDlg::TitleFor(int language) {
  switch (language) {
    case 1:
      return "Objekte einrichten";
    case 2:
      return "Configuration des objets";
    case 3:
      return "Configurazione degli oggetti";
    default:
      return "Setup Objects";
  }
}

// The comma expression in the base initialiser runs EnsureApplication before QDialog is built,
// since Qt allows no widget without an application object. Both vectors are held by pointer and
// must outlive the dialog.
CSetupObjectsDlg::CSetupObjectsDlg(QWidget* parent, const std::vector<std::string>* objectNames,
                                   std::vector<ObjectAdjustment>* adjustments, int language)
    : QDialog((comrt::EnsureApplication(), parent)),
      m_pObjectNames(objectNames),
      m_pAdjustments(adjustments) {
  setObjectName(QStringLiteral("dlg113"));
  setWindowTitle(QString::fromUtf8(TitleFor(language)));
  setFont(comrt::DialogFont());
  const comrt::DialogUnits du(font());
  setFixedSize(du.Size(348, 282));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ctl1"));
  ok->setGeometry(du.Rect(231, 7, 50, 14));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("ctl2"));
  cancel->setGeometry(du.Rect(287, 7, 50, 14));
  cancel->setAutoDefault(false);
  MakeLabel(this, 227, du.Rect(8, 28, 155, 20),
            "All objects\nPress Insert to add to the adjustable objects");
  m_all = MakeList(this, 220, du.Rect(8, 51, 155, 219));
  MakeLabel(this, 229, du.Rect(184, 28, 155, 20),
            "Adjustable objects\nPress Delete to remove an adjustable object");
  m_adjustable = MakeList(this, 228, du.Rect(184, 51, 155, 124));
  MakeLabel(this, 226, du.Rect(184, 184, 155, 8), "Selected adjustable object:");
  m_name = MakeEdit(this, 225, du.Rect(184, 195, 155, 14), false);
  m_name->setReadOnly(true);
  MakeLabel(this, 221, du.Rect(184, 214, 155, 8), "Adjustment horizontal /vertical (mm):");
  m_fields[kDx] = MakeEdit(this, 223, du.Rect(184, 225, 66, 14), true);
  m_fields[kDy] = MakeEdit(this, 224, du.Rect(271, 225, 66, 14), true);
  MakeLabel(this, 222, du.Rect(184, 245, 155, 8),
            "Global document shift horizontal / vertical (mm):");
  m_fields[kDocDx] = MakeEdit(this, 232, du.Rect(182, 256, 66, 14), true);
  m_fields[kDocDy] = MakeEdit(this, 233, du.Rect(271, 256, 66, 14), true);
  for (QLineEdit* field : m_fields) field->setAutoFillBackground(true);

  QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  QObject::connect(m_adjustable, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!m_bSelecting && row >= 0) OnSelChange(row);
  });
  m_all->installEventFilter(this);
  m_adjustable->installEventFilter(this);

  for (const std::string& name : *m_pObjectNames) AddSorted(m_all, QString::fromStdString(name));
  bool global = false;
  for (const ObjectAdjustment& entry : *m_pAdjustments) {
    if (entry.bstrName == ObjectAdjustment::kDocumentShift) {
      global = true;
      continue;
    }
    AddSorted(m_adjustable, QString::fromStdString(entry.bstrName));
  }
  // ExchangeValues finds the document's shift by this name, so an entry of zeros is added when the
  // caller has none.
  if (!global) m_pAdjustments->push_back({ObjectAdjustment::kDocumentShift, 0, 0});
  // m_name is still empty, so this fills only the document's fields. SelectAdjustable then loads
  // the first entry, or clears the entry's fields when the list is empty.
  ExchangeValues(false);
  SelectAdjustable(0);
  m_nCurrent = 0;
}

// The pointer goes into the vector and may dangle after a push_back or erase, so callers use it at
// once and do not keep it. The comparison minds case, unlike the order of the lists.
ObjectAdjustment* CSetupObjectsDlg::Find(const std::string& name) {
  for (ObjectAdjustment& entry : *m_pAdjustments) {
    if (entry.bstrName == name) return &entry;
  }
  return nullptr;
}

void CSetupObjectsDlg::Show(int field, LONG twips) {
  m_shown[field] = MillimetreField::Show(twips);
  m_fields[field]->setText(QString::fromStdString(m_shown[field]));
}

bool CSetupObjectsDlg::StoreField(int field, LONG& twips) const {
  return MillimetreField::Store(m_fields[field]->text().toStdString(), m_shown[field], twips);
}

// Store mode reads each pair into local copies first, so one unreadable text leaves both values of
// that pair as they were. The document's pair is written before the entry's is read and stays
// written if the entry's then fails.
bool CSetupObjectsDlg::ExchangeValues(bool store) {
  ObjectAdjustment* global = Find(ObjectAdjustment::kDocumentShift);
  if (global) {
    if (store) {
      LONG dx = global->lDx, dy = global->lDy;
      if (!StoreField(kDocDx, dx) || !StoreField(kDocDy, dy)) return false;
      global->lDx = dx;
      global->lDy = dy;
    } else {
      Show(kDocDx, global->lDx);
      Show(kDocDy, global->lDy);
    }
  }
  const std::string name = m_name->text().toStdString();
  if (name.empty()) return true;
  ObjectAdjustment* entry = Find(name);
  // A name without an entry counts as a failure, which is why RemoveAdjustable clears m_name.
  if (!entry) return false;
  if (store) {
    LONG dx = entry->lDx, dy = entry->lDy;
    if (!StoreField(kDx, dx) || !StoreField(kDy, dy)) return false;
    entry->lDx = dx;
    entry->lDy = dy;
  } else {
    Show(kDx, entry->lDx);
    Show(kDy, entry->lDy);
  }
  return true;
}

void CSetupObjectsDlg::SelectAdjustable(int index) {
  const int count = m_adjustable->count();
  if (count == 0) {
    m_name->clear();
    for (int field : {kDx, kDy}) {
      m_fields[field]->clear();
      m_shown[field].clear();
    }
    return;
  }
  index = std::clamp(index, 0, count - 1);
  // The signal is silenced and OnSelChange called directly, because currentRowChanged does not
  // come when the row is already current.
  m_bSelecting = true;
  m_adjustable->setCurrentRow(index);
  m_bSelecting = false;
  OnSelChange(index);
}

void CSetupObjectsDlg::OnSelChange(int index) {
  // The list has already moved on, but m_name still holds the former entry's name, so this stores
  // the former entry. On failure the selection goes back to m_nCurrent and the text stays for the
  // user to correct.
  if (!ExchangeValues(true)) {
    m_bSelecting = true;
    m_adjustable->setCurrentRow(m_nCurrent);
    m_bSelecting = false;
    QApplication::beep();
    return;
  }
  m_nCurrent = index;
  QListWidgetItem* item = m_adjustable->item(index);
  m_name->setText(item ? item->text() : QString());
  ExchangeValues(false);
}

void CSetupObjectsDlg::InsertAdjustable() {
  QListWidgetItem* selected = m_all->currentItem();
  if (!selected || !selected->isSelected() || selected->text().size() >= 1000) return;
  const QString name = selected->text();
  // MatchFixedString ignores case, so LOGO is refused when Logo is already adjustable.
  if (!m_adjustable->findItems(name, Qt::MatchFixedString).isEmpty()) return;
  const int row = SortedRow(m_adjustable, name);
  m_bSelecting = true;
  m_adjustable->insertItem(row, name);
  m_bSelecting = false;
  // The entry must be in the vector before SelectAdjustable, which loads the new row through Find.
  m_pAdjustments->push_back({name.toStdString(), 0, 0});
  SelectAdjustable(row);
}

void CSetupObjectsDlg::RemoveAdjustable() {
  const int row = m_adjustable->currentRow();
  if (row < 0) return;
  m_bSelecting = true;
  const std::string name = m_adjustable->item(row)->text().toStdString();
  // takeItem hands the item over to the caller, so it is deleted here, after its name was copied.
  // It can also move the current row, hence m_bSelecting.
  delete m_adjustable->takeItem(row);
  m_bSelecting = false;
  for (auto it = m_pAdjustments->begin(); it != m_pAdjustments->end(); ++it) {
    if (it->bstrName == name) {
      m_pAdjustments->erase(it);
      break;
    }
  }
  m_name->clear();
  // Picks the row above the removed one. SelectAdjustable clamps, so removing row 0 asks for -1
  // and gets row 0.
  SelectAdjustable(row - 1);
}

bool CSetupObjectsDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == m_all && key == Qt::Key_Insert) {
      InsertAdjustable();
      return true;
    }
    if (watched == m_adjustable && key == Qt::Key_Delete) {
      RemoveAdjustable();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CSetupObjectsDlg::accept() {
  if (ExchangeValues(true)) {
    QDialog::accept();
    return;
  }
  QApplication::beep();
}
