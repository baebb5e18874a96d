// The shared validator core: data files, texts, dates.
#include <gtest/gtest.h>

#include "TariffCore.h"

namespace {

using tariff::DataError;
using tariff::Table;

TEST(TariffTable, ReadsColumnsAndSkipsCommentsAndBlankLines) {
  const Table t = Table::Parse(
      "# a comment\r\ncode\ttext\tpoints\n\n00.0010\tKonsultation\t9.57\n# x\n00.0020\t\t\n",
      "t.tsv");
  ASSERT_EQ(t.Rows(), 2u);
  EXPECT_EQ(t.Text(0, t.Column("text")), "Konsultation");
  EXPECT_DOUBLE_EQ(t.Number(0, t.Column("points")), 9.57);
  EXPECT_EQ(t.Text(1, t.Column("text")), "");
  EXPECT_DOUBLE_EQ(t.NumberOr(1, t.Column("points"), -1), -1);
  EXPECT_EQ(t.Where(1), "t.tsv:6");
}

TEST(TariffTable, MalformedDataNamesFileAndLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "t.tsv has no column line"},
      {"a\tb\n1\t2\t3\n", "t.tsv:2: more fields than columns"},
      {"a\n\xff\n", "t.tsv is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    try {
      Table::Parse(c.text, "t.tsv");
      ADD_FAILURE() << c.message;
    } catch (const DataError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  const Table t = Table::Parse("n\td\n1.5x\t2009-02-30\n", "t.tsv");
  EXPECT_THROW(t.Number(0, 0), DataError);
  EXPECT_THROW(t.Integer(0, 0), DataError);
  EXPECT_THROW(t.DateOr(0, 1, 0), DataError);
  EXPECT_THROW(t.Column("missing"), DataError);
  EXPECT_THROW(tariff::Index(Table::Parse("k\n1\n1\n", "t.tsv"), "k"), DataError);
  EXPECT_THROW(Table::Load("/nonexistent", "t.tsv"), DataError);
}

TEST(TariffDates, CalendarDaysAndEncodedServiceDates) {
  EXPECT_DOUBLE_EQ(tariff::MakeDate(2009, 7, 1), 39995.0);
  EXPECT_EQ(tariff::ParseDate("2009-07-01"), 39995.0);
  EXPECT_EQ(tariff::ParseDate("2008-02-29"), tariff::MakeDate(2008, 2, 29));
  EXPECT_FALSE(tariff::ParseDate("2009-02-29"));
  EXPECT_FALSE(tariff::ParseDate("2009-7-01"));
  EXPECT_DOUBLE_EQ(tariff::DayOf(39995.000000003), 39995.0);
  EXPECT_DOUBLE_EQ(tariff::DayOf(39995.75), 39995.0);
  EXPECT_EQ(tariff::DayText(39995.0), "01.07.2009");
  EXPECT_EQ(tariff::DayText(tariff::MakeDate(2008, 2, 29)), "29.02.2008");
}

TEST(TariffTexts, LanguagesAndInserts) {
  const tariff::Message table[] = {
      {7, "Code %1 fehlt (%2)", "Code %1 manque (%2)", "Codice %1 manca (%2)"}};
  EXPECT_EQ(tariff::FormatMessage(table, 7, tariff::Lang::French, {"00.0010", "x"}),
            "Code 00.0010 manque (x)");
  EXPECT_EQ(tariff::FormatMessage(table, 7, tariff::ToLang(enEnglish), {"a"}), "Code a fehlt ()");
  EXPECT_EQ(tariff::FormatMessage(table, 8, tariff::Lang::German), "<8>");
  EXPECT_EQ(tariff::NumberText(0.92), "0.92");
  EXPECT_EQ(tariff::NumberText(-2.0), "-2");
  EXPECT_EQ(tariff::Shown(std::string(40, 'x')), std::string(40, 'x'));
  EXPECT_EQ(tariff::Shown(std::string(41, 'x')), std::string(40, 'x') + "...");
}

}  // namespace
