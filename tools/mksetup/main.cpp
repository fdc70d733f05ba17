// mksetup: the command line over the builder library.
#include "MkSetup.h"

#include "startup/PeFile.h"

#include <cstdio>
#include <iostream>

namespace fs = std::filesystem;

namespace {

// Printed on stderr for a missing or unknown command, and after every EUsage message.
const char Usage[] =
    "usage: mksetup build MANIFEST OUTDIR [--slice-size N] [--sl FILE --setup-offset N --file-offset N]\n"
    "       mksetup build MANIFEST --single-file OUT.exe --setup-exe Setup.exe\n"
    "       mksetup dump SETUP.0 [--setup-offset N]\n"
    "       mksetup dump --single-file FILE.exe\n"
    "       mksetup verify DIR\n"
    "       mksetup verify --sl FILE --setup-offset N --file-offset N [DIR]\n"
    "       mksetup verify --single-file FILE.exe\n";

// A separate type lets main tell argument errors (exit 2, with usage) from build, dump or verify
// failures (exit 1).
class EUsage : public Exception {
public:
    using Exception::Exception;
};

// Accepts decimal only. stoull throws on empty or non-numeric text, and used < size catches
// trailing text such as "12k". stoull takes a leading minus and negates the value, so a leading
// '-' is rejected explicitly. "4294967296" fails the range test. Every failure becomes the same
// EUsage.
uint32_t ParseOffset(const std::string &option, const std::string &text) {
    try {
        size_t used = 0;
        const unsigned long long v = std::stoull(text, &used, 10);
        if (used == text.size() && v <= 0xFFFFFFFFull && text[0] != '-')
            return static_cast<uint32_t>(v);
    } catch (const std::exception &) {
    }
    throw EUsage(option + " needs a number from 0 to 4294967295, not \"" + text + "\"");
}

// Splits the arguments after the command into plain ones and the numeric or file options.
struct TArgs {
    std::vector<std::string> Plain;
    uint32_t SliceSize = 0;
    std::string SlFile;
    std::string SingleFile, SetupExe;
    bool HasSetupOffset = false, HasFileOffset = false;
    uint32_t SetupOffset = 0, FileOffset = 0;
};

// Starts at argv[2] because argv[1] is the command. Options may appear anywhere among the plain
// arguments, and a repeated option keeps its last value.
TArgs ParseArgs(int argc, char **argv) {
    TArgs args;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument whatever it is, by advancing the loop index. So "--sl
        // --file-offset" takes "--file-offset" as the file name.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw EUsage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--slice-size")
            args.SliceSize = ParseOffset(a, value());
        else if (a == "--sl")
            args.SlFile = value();
        else if (a == "--single-file")
            args.SingleFile = value();
        else if (a == "--setup-exe")
            args.SetupExe = value();
        else if (a == "--setup-offset")
            args.SetupOffset = ParseOffset(a, value()), args.HasSetupOffset = true;
        else if (a == "--file-offset")
            args.FileOffset = ParseOffset(a, value()), args.HasFileOffset = true;
        else if (a.starts_with("--"))
            throw EUsage("unknown option " + a);
        else
            args.Plain.push_back(a);
    }
    // The /SL form cannot be located without both offsets, so every command demands them together
    // with --sl.
    if (!args.SlFile.empty() && !(args.HasSetupOffset && args.HasFileOffset))
        throw EUsage("--sl needs --setup-offset and --file-offset");
    // The one-file setup carries its offsets in its trailer and has no slices, so these options
    // have no meaning with it.
    if (!args.SingleFile.empty() &&
        (!args.SlFile.empty() || args.HasSetupOffset || args.HasFileOffset || args.SliceSize != 0))
        throw EUsage("--single-file takes no --sl, offsets or --slice-size: everything goes into one file");
    return args;
}

// The stub is read before the manifest is built, so a missing Setup.exe fails first. WriteSetup
// gets an empty outDir because nothing goes to slices.
int BuildSingleFile(const TArgs &args) {
    if (args.Plain.size() != 1)
        throw EUsage("build --single-file needs MANIFEST and no OUTDIR");
    if (args.SetupExe.empty())
        throw EUsage("--single-file needs --setup-exe, the Setup.exe to append the setup to");
    TBuildOptions options;
    options.SingleFileStub = ReadFileBytes(args.SetupExe);
    const TBuiltSetup setup = BuildSetupFromFile(args.Plain[0], options);
    WriteSetup(setup, {}, args.SingleFile);
    // The error_code overload keeps a failure to set the execute bits from failing a build whose
    // file is already written.
    std::error_code ignored;
    fs::permissions(args.SingleFile, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ignored);
    std::cout << args.SingleFile << ": " << setup.Blocks.size() << " blocks, "
              << setup.Data.FileEntries.size() << " files, setup data at " << setup.SetupDataOffset
              << ", file data at " << setup.FileDataOffset << ", " << setup.SlFile.size() << " bytes\n";
    return 0;
}

// SlForm follows from --sl alone. Absent offsets stay 0, and a file offset of 0 sends the file
// data to the slices.
int Build(const TArgs &args) {
    if (!args.SingleFile.empty())
        return BuildSingleFile(args);
    if (!args.SetupExe.empty())
        throw EUsage("--setup-exe goes with --single-file");
    if (args.Plain.size() != 2)
        throw EUsage("build needs MANIFEST and OUTDIR");
    TBuildOptions options;
    options.SliceSize = args.SliceSize;
    options.SlForm = !args.SlFile.empty();
    options.SetupDataOffset = args.SetupOffset;
    options.FileDataOffset = args.FileOffset;
    const TBuiltSetup setup = BuildSetupFromFile(args.Plain[0], options);
    WriteSetup(setup, args.Plain[1], args.SlFile);
    std::cout << (options.SlForm ? args.SlFile : std::string("SETUP.0")) << ": " << setup.Blocks.size()
              << " blocks, " << setup.Data.FileEntries.size() << " files, " << setup.Slices.size()
              << " slices\n";
    return 0;
}

// The plain form takes one file and starts at --setup-offset, or 0 when it is not given. In
// one-file mode the trailer supplies the start, and SetDataEnd stops decoding where the file data
// begins.
int Dump(const TArgs &args) {
    const bool single = !args.SingleFile.empty();
    if (args.Plain.size() != (single ? 0u : 1u) || !args.SlFile.empty() || !args.SetupExe.empty())
        throw EUsage("dump needs one file");
    const std::string bytes = ReadFileBytes(single ? args.SingleFile : args.Plain[0]);
    TMemoryInputStream in(bytes);
    uint32_t offset = args.SetupOffset;
    if (single) {
        TOneFileTrailer trailer;
        // Unlike verify, dump does not tell a missing trailer from a damaged one; both end here.
        if (FindOneFileData(in, trailer) != ofFound)
            throw Exception(args.SingleFile + ": no undamaged setup data is appended to it");
        offset = trailer.SetupDataOffset;
        in.SetDataEnd(trailer.FileDataOffset);
    }
    in.Seek(offset);
    const TSetupData data = ReadSetupData(in);
    std::cout << DumpSetupData(data).dump(2) << '\n';
    return 0;
}

int Verify(const TArgs &args) {
    TVerifySource source;
    if (!args.SetupExe.empty())
        throw EUsage("verify takes no --setup-exe");
    if (!args.SingleFile.empty()) {
        if (!args.Plain.empty())
            throw EUsage("verify --single-file takes no DIR");
        source.SingleFile = args.SingleFile;
    } else if (!args.SlFile.empty()) {
        if (args.Plain.size() > 1)
            throw EUsage("verify --sl takes at most one DIR");
        source.SlFile = args.SlFile;
        source.SetupDataOffset = args.SetupOffset;
        source.FileDataOffset = args.FileOffset;
        // Without DIR, the slices are looked for beside the /SL file.
        source.Dir = args.Plain.empty() ? fs::path(args.SlFile).parent_path() : fs::path(args.Plain[0]);
    } else {
        if (args.Plain.size() != 1)
            throw EUsage("verify needs DIR");
        source.Dir = args.Plain[0];
    }
    // VerifySetup throws at the first fault before returning any lines. So per-file lines and
    // "verified" appear only when every file passed.
    for (const std::string &line : VerifySetup(source))
        std::printf("%s\n", line.c_str());
    std::printf("verified\n");
    return 0;
}

} // namespace

// Exit codes are 0 on success, 2 for a usage error or unknown command, and 1 for any other
// failure. Arguments are parsed only after the command matches.
int main(int argc, char **argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "build")
            return Build(ParseArgs(argc, argv));
        if (command == "dump")
            return Dump(ParseArgs(argc, argv));
        if (command == "verify")
            return Verify(ParseArgs(argc, argv));
        std::fputs(Usage, stderr);
        return 2;
    } catch (const EUsage &e) {
        std::fprintf(stderr, "mksetup: %s\n%s", e.what(), Usage);
        return 2;
    } catch (const std::exception &e) {
        // Flushing first keeps output already written on stdout ahead of the error message when
        // both streams go to one terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
