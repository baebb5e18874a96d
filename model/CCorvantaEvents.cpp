// The manager as the mailbox component's event sink during Send: the
// transfer counters, the progress window's lines and bar, and the Cancel
// button's answer to every progress event.
#include <cmath>

#include "common/CatchSet.h"
#include "model/CCorvanta.h"

namespace {

// The whole percent of a value that may lie outside 0 to 100 or be no
// number at all, when a size or count of 0 was announced.
int WholePercent(double percent) {
  if (!std::isfinite(percent) || percent <= 0.0) return 0;
  if (percent >= 100.0) return 100;
  return static_cast<int>(percent);
}

}  // namespace

HRESULT CCorvanta::OnConnected() {
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] { m_progress.Step(0, u"", u"Connected"); });
  return S_OK;
}

HRESULT CCorvanta::OnDisconnected() {
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] { m_progress.Step(-1, u"", u"Disconnected"); });
  return S_OK;
}

HRESULT CCorvanta::OnFileCount(LONG lCount) {
  m_lTransferFiles = lCount;
  m_lTransferFilesDone = 0;
  return S_OK;
}

HRESULT CCorvanta::OnTransferStart() { return S_OK; }

HRESULT CCorvanta::OnFileStart(LONG lSize, BSTR bstrName) {
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] {
    m_lTransferFileSize = lSize;
    m_bstrTransferFileName = CBstrEx(bstrName, true);
    UpdateTransferProgress(0.0);
  });
  return S_OK;
}

HRESULT CCorvanta::OnFileProgress(LONG lBytes, VARIANT_BOOL* pbCancel) {
  if (pbCancel == nullptr) return E_POINTER;
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] {
    const double percent =
        m_lTransferFileSize > 0
            ? static_cast<double>(lBytes) / static_cast<double>(m_lTransferFileSize) * 100.0
            : 0.0;
    UpdateTransferProgress(percent);
  });
  *pbCancel = m_progress.Cancelled() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CCorvanta::OnFileDone() {
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] {
    UpdateTransferProgress(100.0);
    ++m_lTransferFilesDone;
    const double done = m_lTransferFiles > 0 ? static_cast<double>(m_lTransferFilesDone) /
                                                   static_cast<double>(m_lTransferFiles) * 100.0
                                             : 0.0;
    m_progress.Step(WholePercent(done), nullptr, nullptr);
  });
  return S_OK;
}

void CCorvanta::UpdateTransferProgress(double percent) {
  CBstrEx line;
  line.Format(u"%d/%d      %d%% %ls", m_lTransferFilesDone + 1, m_lTransferFiles,
              WholePercent(percent), m_bstrTransferFileName.View());
  m_progress.Step(-1, line.c_str(), nullptr);
  if (percent < 100.0) {
    const double position = m_lTransferFiles > 0
                                ? (percent * 0.01 + static_cast<double>(m_lTransferFilesDone)) /
                                      static_cast<double>(m_lTransferFiles) * 100.0
                                : 0.0;
    m_progress.Step(WholePercent(position), nullptr, nullptr);
  }
}
