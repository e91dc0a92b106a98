// The point directory that the tests, the benchmarks and the fuzz targets all
// set up: its four mail directories, an empty message base, and the
// configuration record that each then gives its areas and further addresses.
#pragma once

#include <string>

#include "common/config_record.h"

namespace mvtest {

// Creates netmail, msgbase, in and out below mailRoot.
void makeMailDirectories(const std::string& mailRoot);

// The five files of an empty message base in dir: four empty record files and
// MSGINFO.BBS of 406 zero bytes.
void writeEmptyBase(const std::string& dir);

// The record of a point in `root` whose mail directories are below `mailRoot`
// (root when empty): the log file merivond.log in root, zip and unzip as
// packer ("-q -j") and extractor ("-o -q"), the one address 3250/7 through the
// boss 250/12, default area 1 and no area defined yet.
mv::ConfigRecord pointRecord(const std::string& root, const std::string& mailRoot = "");

// Makes the entry the 4d point 2:250/12.7 of the boss 2:250/12.
void makeFourDPoint(mv::AddressEntry& aka);

// Copies the program `mvconfig` into root and saves the record in the copy.
void installMvconfig(const std::string& mvconfig, const std::string& root, const mv::ConfigRecord& record);

}  // namespace mvtest
