// The coding-line rule of the script load: on a screen that is not 4:3 the
// object ESR_CODINGLINE with a face name gets the preview-only width factor.
// Built twice, with the screen pinned to 1024 x 768 and to 1280 x 1024.
#include "FormTestAccess.h"
#include "MirvaleTestSupport.h"
#include "print/mirvale/MirvaleBase.h"

TEST_F(MirvaleTest, CodingLineWidthFollowsTheScreenRatio) {
  MirvaleBase doc;
  EXPECT_EQ(DocFields(doc).m_bNot43Screen, MIRVALE_EXPECT_NOT_43);
  ASSERT_TRUE(doc.CreateHidden());
  const std::string script = Write(
      "esr.mvs", "mv.ObjectEditMode = 2\r\n" + Obj("OTHER", "x") + "mv.ObjectEditMode = 1\r\n" +
                     Obj("ESR_CODINGLINE", "0100", "FontName=15;ObjectFontName=\"\"OCR B\"\";"));
  doc.LoadScript(std::u16string(script.begin(), script.end()));
  EXPECT_EQ(DocFields(doc).m_mirvale.GetObjectAttribute("ESR_CODINGLINE", "FontWidthFactor"),
            MIRVALE_EXPECT_NOT_43 ? "0.6" : "");
  EXPECT_EQ(doc.m_dwError, 0u);
}
