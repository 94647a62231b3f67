/*
 * Converts a WFDB record into a .cvd recording at a chosen rate and entry type. With --annotations
 * it also writes the record's beat annotations as CSV. Options are checked first, then the record
 * and annotations are read, and only then is anything converted and written. Clipped samples are
 * reported on stderr as a warning, and the exit code stays 0.
 */
#include <iostream>
#include <string>
#include <vector>

#include "ecg/CvdWriter.h"
#include "ecg/WfdbAnnotations.h"
#include "ecg/WfdbImport.h"
#include "ecg/WfdbRecord.h"
#include "tools/ArgParser.h"
#include "util/FileIO.h"

namespace corvena::tool {
namespace {

int RunImportWfdb(const std::vector<std::string>& aArgs) {
    ArgParser args(aArgs, {"out", "rate", "entry", "annotations", "annotator"}, {});
    args.ExpectPositional(1);
    const std::string record = args.Positional()[0];
    const std::string out = args.Required("out");
    WfdbImportOptions o;
    // The default rate comes from WfdbImportOptions; only the five listed rates pass.
    o.Rate = static_cast<int>(args.Integer("rate", o.Rate));
    if (o.Rate != 128 && o.Rate != 256 && o.Rate != 512 && o.Rate != 1024 && o.Rate != 2048)
        throw UsageError{"option --rate needs 128, 256, 512, 1024 or 2048"};
    // Entry defaults to cable.
    const std::string entry = args.Value("entry").value_or("cable");
    if (entry != "cable" && entry != "finger") throw UsageError{"option --entry needs finger or cable"};
    o.CableEntry = entry == "cable";

    // Everything is read before anything is written: a missing annotation
    // file leaves no half-done output behind.
    const WfdbRecord rec = ReadWfdbRecord(record);
    std::vector<WfdbAnnotation> annotations;
    const auto csv = args.Value("annotations");
    // The annotation file is the record name, a dot and the annotator: record "100" with the
    // default annotator reads "100.atr". It is read only when --annotations is given.
    if (csv) annotations = ReadWfdbAnnotations(record + "." + args.Value("annotator").value_or("atr"));

    const WfdbImportResult result = ImportWfdbRecord(rec, o);
    WriteCvdFile(out, result.Header, result.Frames);
    if (csv)
        WriteFileAtomic(*csv, FormatImportedBeatsCsv(
                                  ConvertBeatAnnotations(annotations, rec.Header.SamplingFrequency, o.Rate)));
    if (result.ClippedSamples > 0)
        std::cerr << "corvena-tool: warning: " << result.ClippedSamples
                  << " samples lie beyond the converter's range and were clipped\n";
    return 0;
}

const RegisterCommand kRegister{
    "import-wfdb",
    "import-wfdb RECORD --out FILE.cvd [--rate 256|512|...] [--entry finger|cable] [--annotations OUT.csv] "
    "[--annotator atr]",
    "converts a PhysioNet WFDB record (format 212 or 16) to a recording, with its beat annotations", RunImportWfdb};

} // namespace
} // namespace corvena::tool
