// A CUPS job's options and page as the stored settings record: the record
// the filter's edits make from the driver's default record must be the
// record that wfplot's --set assignments and shorthands make of it, field
// for field; and every refused value names itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/driver_binding.h"
#include "host/host_emulator.h"
#include "apps/common/settings_edits.h"
#include "apps/cups/cups_driver.h"

namespace {

// Every test starts from the record the driver itself stores when it is loaded and configured in
// the emulated host, then feeds option values, a page or a paper name to the CUPS side.
// PageToSettings answers with edits, a paper row, a custom length, a resolution and notes, or
// returns false with an error text. The two tests that compare records apply those edits to one
// copy of the defaults and the parsed wfplot assignments to another, then compare the bytes of the
// fields. The rest check the returned values, the refusals, or the keyword tables directly. Cases
// sit in tables and run under SCOPED_TRACE, so a failure names its row.
std::vector<uint8_t> DefaultRecord() {
    HostEmulator host;
    HostInit(host);
    // EXPECT and not ASSERT, because an ASSERT macro returns without a value and cannot be used in
    // a function that returns a vector. A failed load is reported, but the function still runs on
    // and returns whatever the store holds.
    EXPECT_TRUE(HostLoadDriver(host, LoadDriverEntry(nullptr)));
    EXPECT_FALSE(HostConfigure(host, true).empty());
    EXPECT_EQ(host.storeMemory.size(), static_cast<size_t>(SETTINGS_SIZE));
    return host.storeMemory;
}

// Sizes are given in inches and kept in points, 72 to the inch: 36 x 48 in becomes 2592 x 3456
// points. Both axes get the same dpi, so a case that needs a page that is not square must change
// dpiY afterwards.
PageFacts Page(const std::string& name, double widthInches, double lengthInches, int dpi) {
    PageFacts p;
    p.sizeName = name;
    p.widthPoints = widthInches * 72;
    p.lengthPoints = lengthInches * 72;
    p.dpiX = p.dpiY = dpi;
    return p;
}

TEST(CupsOptions, TheRecordIsTheOneWfplotsSetMakes) {
    const std::vector<uint8_t> defaults = DefaultRecord();
    struct Case {
        const char* name;
        OptionValues values;
        PageFacts page;
        int copies;
        std::vector<std::string> assignments;  // wfplot --set NAME=VALUE, in order
        std::vector<SettingsEdit> shorthands;  // wfplot's --ntrx, --resolution, --solid-fill ...
    };
    // ResolutionEdit hands its edit back through a parameter and reports success as a bool, so
    // these three are made before the table that uses them, and a failure ends the test here.
    SettingsEdit res400{}, res600{}, res200{};
    ASSERT_TRUE(ResolutionEdit(400, res400));
    ASSERT_TRUE(ResolutionEdit(600, res600));
    ASSERT_TRUE(ResolutionEdit(200, res200));
    // With no options at all the tone curve must come out as 0,123,187,228,255; WfTone0=5 and
    // WfTone255=250 replace the end levels alone, giving 5,123,187,228,250. In the third case
    // 5669.29 points are 1999.9995 mm, so the expected customLength=2000 holds only if the length
    // is rounded, not cut.
    const Case cases[] = {
        {"E-arch with the PPD's defaults", {}, Page("E-arch", 36, 48, 600), 1,
         {"paperSize=1", "copies=1", "toneCurve=0,123,187,228,255"}, {res600}},
        {"A0 in NTRX+MMR, solid fill, folder, margin, tone, manual output",
         {{"WfLanguage", "NTRX"}, {"WfFill", "Solid"}, {"WfFinisherProgram", "Prog3"}, {"WfFinisherMargin", "Margin1"},
          {"WfOutputBin", "Bin14"}, {"MediaType", "Type3"}, {"WfMargin", "7"}, {"WfManualOutput", "True"},
          {"WfTone0", "5"}, {"WfTone255", "250"}},
         Page("A0", 33.12, 46.773, 400), 12,
         {"paperSize=11", "copies=12", "finisherProgram=3", "finisherMargin=1", "outputBin=14", "paperType=3",
          "margin=7", "toneCurve=5,123,187,228,250"},
         {LanguageEdit(true), FillEdit(false), ManualOutputEdit(true), res400}},
        {"a custom length on the E-arch roll", {}, Page("Custom.2592x5669.29", 36, 5669.29 / 72, 200), 1,
         {"paperSize=23", "customLength=2000", "copies=1", "toneCurve=0,123,187,228,255"}, {res200}},
        {"a custom row by its name, at its standard length", {}, Page("Pers_A0", 33.12, 1189 / 25.4, 200), 1,
         {"paperSize=33", "customLength=1189", "copies=1", "toneCurve=0,123,187,228,255"}, {res200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageSettings settings;
        std::string error;
        ASSERT_TRUE(PageToSettings(c.values, c.page, c.copies, defaults.data(), settings, error)) << error;
        // Both sides start from the same defaults, so a field neither side edits matches by
        // itself, and an edit that one side lacks shows up as a difference unless it wrote the
        // default value.
        std::vector<uint8_t> filter = defaults;
        ApplyEdits(settings.edits, filter.data());

        std::vector<SettingsEdit> edits;
        for (const std::string& a : c.assignments) ASSERT_TRUE(ParseSettingAssignment(a, edits, error)) << error;
        edits.insert(edits.end(), c.shorthands.begin(), c.shorthands.end());
        std::vector<uint8_t> wfplot = defaults;
        ApplyEdits(edits, wfplot.data());
        for (const SettingsField& f : SettingsFields) {
            // A width up to 4 is used as the number of bytes to compare; a larger one is compared
            // as five bytes from the field's offset.
            const int width = f.width > 4 ? 5 : f.width;
            // The bytes are copied into vectors so that a mismatch prints both values, next to the
            // field's name.
            EXPECT_EQ(std::vector<uint8_t>(filter.begin() + f.offset, filter.begin() + f.offset + width),
                      std::vector<uint8_t>(wfplot.begin() + f.offset, wfplot.begin() + f.offset + width))
                << "field " << f.name;
        }
    }
}

TEST(CupsOptions, ValuesOutsideWhatTheDriverOffersAreRefusedByName) {
    const std::vector<uint8_t> defaults = DefaultRecord();
    struct Case {
        const char* name;
        OptionValues values;
        PageFacts page;
        // A part of the message, looked for anywhere in the error text, so the full wording may
        // hold more than this.
        const char* error;
    };
    // Several values lie just past a limit or break one rule alone: 256 and Bin15 are one above
    // the last accepted choice. A length of 45000 points is 625 in, or 15875 mm, over the 15000 mm
    // limit, while its 36 in width is one the printer has, so the length has to be what is
    // refused.
    const Case cases[] = {
        {"a width no custom roll has", {}, Page("Custom.1440x2160", 20, 30, 200), "is not in the printer's paper table"},
        {"a custom length beyond 15000 mm", {}, Page("Custom.2592x45000", 36, 45000.0 / 72, 200),
         "is outside 1..15000 mm"},
        {"a resolution of no choice", {}, Page("A0", 33.12, 46.773, 360), "the resolution 360 dpi is not"},
        {"a resolution that is not square", {}, [] {
             // Page sets both axes to 600, and only dpiY is then changed, which leaves a 600 x 300
             // dpi page whose paper is still a valid A0.
             PageFacts p = Page("A0", 33.12, 46.773, 600);
             p.dpiY = 300;
             return p;
         }(), "is not square"},
        {"a tone level above 255", {{"WfTone192", "256"}}, Page("A0", 33.12, 46.773, 600),
         "WfTone192=256: a tone level is 0 to 255"},
        {"a tone level that is no number", {{"WfTone0", "-1"}}, Page("A0", 33.12, 46.773, 600), "WfTone0=-1:"},
        {"an output bin beyond the table", {{"WfOutputBin", "Bin15"}}, Page("A0", 33.12, 46.773, 600),
         "WfOutputBin=Bin15: the choices are Bin0 to Bin14"},
        {"an unknown language", {{"WfLanguage", "PCL"}}, Page("A0", 33.12, 46.773, 600), "WfLanguage=PCL:"},
        {"manual output neither true nor false", {{"WfManualOutput", "maybe"}}, Page("A0", 33.12, 46.773, 600),
         "WfManualOutput=maybe:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageSettings settings;
        std::string error;
        EXPECT_FALSE(PageToSettings(c.values, c.page, 1, defaults.data(), settings, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(CupsOptions, NtrxAt600Or300DpiIsPrintedAt400AsTheDialogDoes) {
    const std::vector<uint8_t> defaults = DefaultRecord();
    SettingsEdit res400{};
    ASSERT_TRUE(ResolutionEdit(400, res400));
    // One resolution above 400 and one below it: 300 dpi must go up to 400, not down to 200,
    // though NTRX+MMR can print at both.
    for (const int dpi : {600, 300}) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        PageSettings settings;
        std::string error;
        ASSERT_TRUE(PageToSettings({{"WfLanguage", "NTRX"}}, Page("A0", 33.12, 46.773, dpi), 1, defaults.data(),
                                   settings, error))
            << error;
        EXPECT_EQ(settings.dpi, 400);
        std::vector<uint8_t> record = defaults;
        ApplyEdits(settings.edits, record.data());
        // The dpi reported in the settings and the edits are separate results, so the record is
        // checked too: it must hold the same 400 dpi edit that ResolutionEdit makes.
        EXPECT_TRUE(RecordHolds(res400, record.data()));
        // ASSERT, because the next line reads notes[0], which does not exist if the list is empty.
        ASSERT_EQ(settings.notes.size(), 1u);
        EXPECT_EQ(settings.notes[0], "NTRX+MMR prints at 400 or 200 dpi: the " + std::to_string(dpi) +
                                         " dpi page is printed at 400 dpi");
    }
    // RTL/GL2 keeps every resolution, and says nothing.
    PageSettings settings;
    std::string error;
    ASSERT_TRUE(PageToSettings({}, Page("A0", 33.12, 46.773, 600), 1, defaults.data(), settings, error));
    EXPECT_EQ(settings.dpi, 600);
    EXPECT_TRUE(settings.notes.empty());
}

TEST(CupsOptions, PaperKeywordsAreUniqueAndPpdDefaultsAreRead) {
    std::vector<std::string> seen;
    for (const CatalogPaper& p : CatalogPapers()) {
        const std::string k = PaperKeyword(p);
        EXPECT_FALSE(k.empty());
        // rfind with position 0 can match only at the start, so this refuses the prefix and not
        // the word elsewhere in the keyword.
        EXPECT_NE(k.rfind("Custom", 0), 0u) << k << ": CUPS keeps Custom. for its own sizes";
        // In a PPD a space, a colon or a slash ends an option keyword, so a paper name holding one
        // would be read back cut short.
        EXPECT_EQ(k.find_first_of(" :/"), std::string::npos) << k;
        for (const std::string& other : seen) EXPECT_NE(k, other) << "row " << p.row;
        seen.push_back(k);
    }
    // A fixed count, so adding or removing a catalogue row fails here until the number is changed
    // with it.
    EXPECT_EQ(seen.size(), 41u);
    // The first two lines end in CR LF and the last in LF alone, so the value must be "123"
    // without a trailing CR. The keys come back without their "*Default" prefix.
    const OptionValues v = PpdDefaults("*PPD-Adobe: \"4.3\"\r\n*DefaultWfTone64: 123\r\n*DefaultPageSize: E-arch\n");
    EXPECT_EQ(v.at("WfTone64"), "123");
    EXPECT_EQ(v.at("PageSize"), "E-arch");
}

TEST(CupsOptions, AStandardSizeIsItsRowUnderEveryNameItGoesBy) {
    const std::vector<uint8_t> defaults = DefaultRecord();
    // Inches in one millimetre, so that 841 * MM is a width in inches as Page expects.
    constexpr double MM = 1 / 25.4;
    struct Case {
        const char* name;
        PageFacts page;
        int row;
        int customLengthMm;
    };
    // A0 is given both as 841 x 1189 mm and as 33.12 x 46.773 in, which is about 841.2 x 1188.0
    // mm; both must find row 11, so the match has to allow about a millimetre. A standard row
    // reports a custom length of 0. The same 841 x 1189 mm asked for as Custom. must give row 33
    // with length 1189 instead, so the name decides between the two.
    const Case cases[] = {
        {"A0 by its PPD name, ISO size", Page("A0", 841 * MM, 1189 * MM, 200), 11, 0},
        {"A0 by its PPD name, the row's own size", Page("A0", 33.12, 46.773, 200), 11, 0},
        {"A0 by its PWG name", Page("iso_a0_841x1189mm", 841 * MM, 1189 * MM, 200), 11, 0},
        {"A0 by its size alone", Page("", 841 * MM, 1189 * MM, 200), 11, 0},
        {"ARCH E by its PWG name", Page("na_arch-e_36x48in", 36, 48, 200), 1, 0},
        {"Letter is A-ANSI", Page("na_letter_8.5x11in", 8.5, 11, 200), 10, 0},
        {"C-arch at its standard 18 in", Page("C-arch", 18, 24, 200), 3, 0},
        {"a special size by its millimetres", Page("", 880 * MM, 1230 * MM, 200), 16, 0},
        {"a custom length asked as such stays custom", Page("Custom.841x1189mm", 841 * MM, 1189 * MM, 200), 33, 1189},
        {"a custom length on the E-arch roll", Page("Custom.2592x5669.29", 36, 2000 * MM, 200), 23, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageSettings settings;
        std::string error;
        ASSERT_TRUE(PageToSettings({}, c.page, 1, defaults.data(), settings, error)) << error;
        EXPECT_EQ(settings.paperRow, c.row);
        EXPECT_EQ(settings.customLengthMm, c.customLengthMm);
    }
    // A name and a size that disagree, and sizes no row has.
    const struct {
        const char* name;
        PageFacts page;
        const char* error;
    } refused[] = {
        {"A0 named, E-arch sized", Page("A0", 36, 48, 200), "the page size A0 is 914.4 x 1219.2 mm, not the size of that paper"},
        {"A5", Page("iso_a5_148x210mm", 148 * MM, 210 * MM, 200), "is not in the printer's paper table"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        PageSettings settings;
        std::string error;
        EXPECT_FALSE(PageToSettings({}, r.page, 1, defaults.data(), settings, error));
        EXPECT_NE(error.find(r.error), std::string::npos) << error;
    }
}

TEST(CupsOptions, ThePaperAJobAsksForIsARowOrARefusal) {
    struct Case {
        const char* name;
        int row;  // 0: no size
        const char* error;
    };
    // A name that is no paper at all, such as Plain, succeeds with row 0, so success alone does
    // not mean a paper was found. 914.4 mm is the 36 in roll: 2000 mm on it is row 23, while 16000
    // mm is past the 15000 mm limit and is refused.
    const Case cases[] = {
        {"A0", 11, ""},
        {"iso_a0_841x1189mm", 11, ""},
        {"na_arch-d_24x36in", 2, ""},
        {"Pers_A0", 33, ""},
        {"Custom.914.4x2000mm", 23, ""},  // the unit is both sides
        {"Plain", 0, ""},          // a media type, not a size
        {"iso_a5_148x210mm", 0, "the job asks for iso_a5_148x210mm paper (148.0 x 210.0 mm), which the printer does not have"},
        {"na_legal_8.5x14in", 32, ""},  // a custom length on the 8.5 in roll
        {"Custom.914.4x16000mm", 0, "which the printer does not have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaperAsked asked;
        std::string error;
        const bool ok = PaperOfName(c.name, asked, error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << error;
        // The row is compared only on success; the 0 in a refused case is never checked.
        if (ok) {
            EXPECT_EQ(asked.row, c.row);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST(CupsOptions, ChoicesGoByTheirOwnNamesAndTheFormerOnesStillWork) {
    const std::vector<uint8_t> defaults = DefaultRecord();
    struct Case {
        const char* name;
        OptionValues values;
        std::vector<std::string> assignments;
    };
    // The number in a choice's name need not be the number in the record: Bin_13 and the former
    // Bin14 both store outputBin=14, and MarginsOff stores finisherMargin=1. In the last case the
    // single level wins over the curve, so Linear's 0,64,128,192,255 becomes 0,64,100,192,255.
    const Case cases[] = {
        {"by name",
         {{"MediaType", "Transparency"}, {"WfFinisherProgram", "Program_3"}, {"WfFinisherMargin", "MarginsOff"},
          {"WfOutputBin", "Bin_13"}, {"WfToneCurve", "Linear"}},
         {"paperType=3", "finisherProgram=3", "finisherMargin=1", "outputBin=14", "toneCurve=0,64,128,192,255"}},
        {"by the former keywords",
         {{"MediaType", "Type3"}, {"WfFinisherProgram", "Prog3"}, {"WfFinisherMargin", "Margin1"},
          {"WfOutputBin", "Bin14"}, {"WfTone0", "0"}, {"WfTone64", "64"}, {"WfTone128", "128"}, {"WfTone192", "192"},
          {"WfTone255", "255"}},
         {"paperType=3", "finisherProgram=3", "finisherMargin=1", "outputBin=14", "toneCurve=0,64,128,192,255"}},
        {"a curve, then one level over it", {{"WfToneCurve", "Linear"}, {"WfTone128", "100"}},
         {"toneCurve=0,64,100,192,255"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageSettings settings;
        std::string error;
        ASSERT_TRUE(PageToSettings(c.values, Page("A0", 33.12, 46.773, 200), 1, defaults.data(), settings, error))
            << error;
        std::vector<uint8_t> filter = defaults;
        ApplyEdits(settings.edits, filter.data());
        std::vector<SettingsEdit> edits;
        for (const std::string& a : c.assignments) ASSERT_TRUE(ParseSettingAssignment(a, edits, error)) << error;
        std::vector<uint8_t> want = defaults;
        ApplyEdits(edits, want.data());
        for (const SettingsField& f : SettingsFields) {
            // The filter also makes edits for the page and the copies, which the assignments of
            // these cases leave out, so these three fields are not compared here.
            if (std::string(f.name) == "paperSize" || std::string(f.name) == "jobFlags" ||
                std::string(f.name) == "copies")
                continue;
            const int width = f.width > 4 ? 5 : f.width;
            EXPECT_EQ(std::vector<uint8_t>(filter.begin() + f.offset, filter.begin() + f.offset + width),
                      std::vector<uint8_t>(want.begin() + f.offset, want.begin() + f.offset + width))
                << "field " << f.name;
        }
    }
    // Every choice keyword is unique in its option, and the record's own
    // value is one of them.
    for (const JobOption& option : JobOptions()) {
        SCOPED_TRACE(option.keyword);
        std::vector<std::string> seen;
        for (const Choice& c : OptionChoices(option)) {
            // Counted before the keyword is added, so each one is checked against those ahead of
            // it.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), c.keyword), 0) << c.keyword;
            EXPECT_FALSE(c.text.empty());
            EXPECT_FALSE(c.italian.empty());
            seen.push_back(c.keyword);
        }
        // ChoiceOfRecord goes the other way, from the record's bytes to a keyword, and a count of
        // exactly 1 rules out a keyword that is not offered.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), ChoiceOfRecord(option, defaults.data())), 1);
    }
}

}  // namespace
