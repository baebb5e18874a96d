#include "print/CLLJob.h"

#include <cmath>
#include <string>
#include <string_view>

#include "common/DateHelpers.h"
#include "comrt/format.hpp"
#include "print/ReportEngine.h"

CLLJob::CLLJob(HWND hParent, int projectType) : m_hParent(hParent), m_nProjectType(projectType) {}

CLLJob::~CLLJob() = default;

// Until the report engine is bound there is no job to open.
int CLLJob::Open(const char* projectPath) {
  (void)projectPath;
  return ReportEngine::kErrorBadJob;
}

void CLLJob::Close() { m_hJob = 0; }

int CLLJob::Design() { return ReportEngine::kErrorBadJob; }

int CLLJob::Print(int bPrintDialog, int bPreview, int copies) {
  (void)bPrintDialog;
  (void)bPreview;
  (void)copies;
  return ReportEngine::kErrorBadJob;
}

namespace {

// A format is ASCII; widening it byte by byte keeps it as written.
std::u16string WidenFormat(const char* format) {
  std::u16string wide;
  for (const char* p = format ? format : ""; *p; ++p)
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return wide;
}

}  // namespace

CBstrEx FormatDateText(DATE date) {
  if (!(std::fabs(date) >= 1e-7)) return CBstrEx(u"");
  SYSTEMTIME st{};
  // The day alone: a time of day close to midnight must not round into the
  // next day.
  if (!OleDateToSystemTime(std::trunc(date), st)) return CBstrEx(u"");
  return CBstrEx(comrt::format16(u"%02d.%02d.%04d", st.wDay, st.wMonth, st.wYear));
}

CBstrEx FormatDoubleText(double value, const char* format) {
  return CBstrEx(comrt::format16(WidenFormat(format), value));
}

CBstrEx FormatLongText(LONG value, const char* format) {
  return CBstrEx(comrt::format16(WidenFormat(format), value));
}
