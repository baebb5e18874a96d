#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "comrt/widgets.hpp"

namespace {

struct Box {
  std::u16string text, caption;
  UINT type;
};

}  // namespace

TEST(MessageBox, HookSeesEveryBoxAndAnswers) {
  std::vector<Box> seen;
  {
    comrt::ScopedMessageBoxHook hook(
        [&](HWND, std::u16string_view text, std::u16string_view caption, UINT type) {
          seen.push_back({std::u16string(text), std::u16string(caption), type});
          return IDNO;
        });
    EXPECT_EQ(MessageBoxW(0, u"Prüfung", u"Titel", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBoxA(0,
                          "Gr\xC3\xBC"
                          "ezi",
                          nullptr, MB_OK),
              IDNO);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, u"Prüfung");
  EXPECT_EQ(seen[0].caption, u"Titel");
  EXPECT_EQ(seen[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(seen[1].text, u"Grüezi");
  EXPECT_EQ(seen[1].caption, u"");
}

TEST(MessageBox, BatchRunWritesToStandardErrorWithTheDefaultButton) {
  comrt_SetBatchMode(TRUE);
  struct Case {
    UINT type;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_RETRYCANCEL, IDRETRY},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(0, u"Datei fehlt", u"Quillet", c.type), c.answer) << c.type;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quillet: Datei fehlt\n");
  }
  EXPECT_FALSE(comrt::HasScreen());
  comrt_SetBatchMode(FALSE);
}

TEST(Application, MadeOnceOffscreenWithoutAScreen) {
  ASSERT_TRUE(comrt::EnsureApplication());
  QCoreApplication* first = QCoreApplication::instance();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(comrt::EnsureApplication());
  EXPECT_EQ(QCoreApplication::instance(), first);
  EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
  EXPECT_FALSE(comrt::HasScreen());
}

TEST(WindowHandles, StableAndDieWithTheWidget) {
  ASSERT_TRUE(comrt::EnsureApplication());
  EXPECT_EQ(comrt::HandleFromWidget(nullptr), 0);
  EXPECT_EQ(comrt::WidgetFromHandle(0), nullptr);
  auto* a = new QWidget;
  QWidget b;
  const HWND ha = comrt::HandleFromWidget(a);
  const HWND hb = comrt::HandleFromWidget(&b);
  EXPECT_GT(ha, 0);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(comrt::HandleFromWidget(a), ha);
  EXPECT_EQ(comrt::WidgetFromHandle(ha), a);
  EXPECT_TRUE(IsWindow(ha));
  delete a;
  EXPECT_EQ(comrt::WidgetFromHandle(ha), nullptr);
  EXPECT_FALSE(IsWindow(ha));
  EXPECT_EQ(comrt::WidgetFromHandle(hb), &b);
  EXPECT_FALSE(IsWindow(12345));
}
