// A CUPS job's options and page as the stored settings record: the record
// the filter's edits make from the driver's default record must be the
// record that wfplot's --set assignments and shorthands make of it, field
// for field; and every refused value names itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/driver_binding.h"
#include "host/host_emulator.h"
#include "apps/common/settings_edits.h"
#include "apps/cups/cups_driver.h"

namespace {

std::vector<uint8_t> DefaultRecord() {
    HostEmulator host;
    HostInit(host);
    EXPECT_TRUE(HostLoadDriver(host, LoadDriverEntry(nullptr)));
    EXPECT_FALSE(HostConfigure(host, true).empty());
    EXPECT_EQ(host.storeMemory.size(), static_cast<size_t>(SETTINGS_SIZE));
    return host.storeMemory;
}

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
    SettingsEdit res400{}, res600{}, res200{};
    ASSERT_TRUE(ResolutionEdit(400, res400));
    ASSERT_TRUE(ResolutionEdit(600, res600));
    ASSERT_TRUE(ResolutionEdit(200, res200));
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
        std::vector<uint8_t> filter = defaults;
        ApplyEdits(settings.edits, filter.data());

        std::vector<SettingsEdit> edits;
        for (const std::string& a : c.assignments) ASSERT_TRUE(ParseSettingAssignment(a, edits, error)) << error;
        edits.insert(edits.end(), c.shorthands.begin(), c.shorthands.end());
        std::vector<uint8_t> wfplot = defaults;
        ApplyEdits(edits, wfplot.data());
        for (const SettingsField& f : SettingsFields) {
            const int width = f.width > 4 ? 5 : f.width;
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
        const char* error;
    };
    const Case cases[] = {
        {"a width no custom roll has", {}, Page("Custom.1440x2160", 20, 30, 200), "is not in the printer's paper table"},
        {"a custom length beyond 15000 mm", {}, Page("Custom.2592x45000", 36, 45000.0 / 72, 200),
         "is outside 1..15000 mm"},
        {"NTRX+MMR at 600 dpi", {{"WfLanguage", "NTRX"}}, Page("A0", 33.12, 46.773, 600),
         "NTRX+MMR output offers 400 and 200 dpi only, not 600 dpi"},
        {"a resolution of no choice", {}, Page("A0", 33.12, 46.773, 360), "the resolution 360 dpi is not"},
        {"a resolution that is not square", {}, [] {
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

TEST(CupsOptions, PaperKeywordsAreUniqueAndPpdDefaultsAreRead) {
    std::vector<std::string> seen;
    for (const CatalogPaper& p : CatalogPapers()) {
        const std::string k = PaperKeyword(p);
        EXPECT_FALSE(k.empty());
        EXPECT_NE(k.rfind("Custom", 0), 0u) << k << ": CUPS keeps Custom. for its own sizes";
        EXPECT_EQ(k.find_first_of(" :/"), std::string::npos) << k;
        for (const std::string& other : seen) EXPECT_NE(k, other) << "row " << p.row;
        seen.push_back(k);
    }
    EXPECT_EQ(seen.size(), 41u);
    const OptionValues v = PpdDefaults("*PPD-Adobe: \"4.3\"\r\n*DefaultWfTone64: 123\r\n*DefaultPageSize: E-arch\n");
    EXPECT_EQ(v.at("WfTone64"), "123");
    EXPECT_EQ(v.at("PageSize"), "E-arch");
}

}  // namespace
