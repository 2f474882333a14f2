// What the linked-in driver offers, as a host program may show it to its
// user: the model's capabilities and the rows of its paper, media and
// folder lists, by value. Built into wfhost_linked: it reads the tables of
// the driver linked into the same program.
#pragma once

#include <string>
#include <vector>

struct CatalogModel {
    std::string name;       // "9150/9130 Wide Format"
    bool hasFinisher;       // folder program, margin and output bin
    bool hasPaperType;      // media type list
    bool hasManualOutput;   // manual output choice
    bool has600Dpi;         // 600 dpi offered
};

struct CatalogPaper {
    int row;               // paperSize, from 1
    std::string name;      // list text, trailing blanks removed (Windows-1252)
    double widthInches;    // across the roll
    double lengthInches;   // along the feed; custom rows: defaultLengthMm in inches
    bool isCustom;         // custom-length row
    int maxLengthMm;       // custom rows: greatest customLength
    int defaultLengthMm;   // custom rows: the customLength a new choice of the row starts with
};

CatalogModel CatalogModelInfo();
// Rows 1 up to the end of the list, in order.
std::vector<CatalogPaper> CatalogPapers();
// List texts (Windows-1252, trailing blanks removed), rows from 0.
std::vector<std::string> CatalogPaperTypes();
std::vector<std::string> CatalogFinisherPrograms();
std::vector<std::string> CatalogFinisherMargins();
std::vector<std::string> CatalogOutputBins();
