/*
 * Tests of 'kelb-pack build' beyond the resources it writes: the stub it
 * finds for an architecture, names given to packages, the icon, signing with
 * osslsigncode (a certificate made here with openssl; no key is kept in the
 * sources), progress on a terminal, and the manual page against --help.
 */
#include "kelb-pack-test-util.h"

#include <regex>

using namespace kptest;

namespace {

// Adds two helpers to the common fixture. Paths come from path() and file(), which are relative to
// the test's directory, so every file made here goes away with that directory.
class BuildTest : public KelbPackTest
{
public:
    /** A copy of kelb-pack at a path under the test directory. */
    std::string installTool(const std::string &Rel)
    {
        // The parent directories are made first so that a nested layout such as prefix/bin can be
        // created in one call.
        fs::create_directories(path(Rel).parent_path());
        // copy_file with default options throws if the target exists. Each layout's tree is
        // therefore removed before the next layout is installed.
        fs::copy_file(KELB_PACK_EXE, path(Rel));
        // The copy is made executable for its owner. The tool looks for stubs relative to where
        // this copy lies, not where the build put it.
        fs::permissions(path(Rel), fs::perms::owner_all);
        return path(Rel).string();
    }

    /** The bytes kelb-pack writes with this stub given explicitly. */
    BYTES packedWith(const std::string &Stub, const std::string &Pkg)
    {
        // Packs with the stub named by --stub, so the stub search plays no part. The result is the
        // reference that a searched-for stub must match byte for byte.
        RUN_RESULT const Result = run({ KELB_PACK_EXE, "--stub", Stub, "--out", path("reference.exe"),
                                        "--package", "all:" + Pkg });
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        BYTES Bytes = readFile(path("reference.exe"));
        // The reference file is removed so it cannot be taken for output of the run under test.
        fs::remove(path("reference.exe"));
        return Bytes;
    }
};

/* The stub for --arch, beside the tool: in an installation's share/kelb,
 * or in the build tree above it; x86 when no architecture is given. */
TEST_F(BuildTest, FindsTheStubForTheArchitecture)
{
    // Every layout packs this one package, so any difference in the output can only come from the
    // stub that was picked.
    std::string const Pkg = file("p.msi", msiPackage("x86"));
    // Each layout gets copies of different stub builds. When the output equals the reference made
    // with a given stub, that stub is the one the tool found.
    struct { const char *pszTool; std::vector<std::pair<const char *, const char *>> Stubs; } const aLayouts[] =
    {
        { "prefix/bin/kelb-pack", { { "prefix/share/kelb/KelbStub-x86.exe", "stub32-linked" },
                                    { "prefix/share/kelb/KelbStub-amd64.exe", "stub64-linked" } } },
        { "build/host/tools/kelb-pack/kelb-pack", { { "build/win32/KelbStub.exe", "stub32-stripped" },
                                                    { "build/win64/KelbStub.exe", "stub64-stripped" } } },
        { "build/win64/kelb-pack-host/kelb-pack", { { "build/win32/KelbStub.exe", "stub32-linked-nores" },
                                                    { "build/win64/KelbStub.exe", "stub64-stripped-nores" } } },
    };
    for (const auto &Layout : aLayouts)
    {
        SCOPED_TRACE(Layout.pszTool);
        std::string const Tool = installTool(Layout.pszTool);
        // Copies each stub image to where this layout's tool should find it.
        for (const auto &[pszAt, pszStub] : Layout.Stubs)
            file(pszAt, readFile(stubPath(pszStub)));
        // The first stub is the x86 one and the second the amd64 one. Giving no --arch must pick
        // x86, and --arch works both as two words and with '='.
        struct { std::vector<std::string> Arch; const char *pszStub; } const aRuns[] =
        {
            { {}, Layout.Stubs[0].second },
            { { "--arch", "x86" }, Layout.Stubs[0].second },
            { { "--arch=amd64" }, Layout.Stubs[1].second },
        };
        for (const auto &Run : aRuns)
        {
            std::vector<std::string> Args = { Tool, "--out", path("out.exe"), "--package", "all:" + Pkg };
            // The architecture options go after --out and --package, so their position among the
            // options must not matter.
            Args.insert(Args.end(), Run.Arch.begin(), Run.Arch.end());
            RUN_RESULT const Result = run(Args);
            ASSERT_EQ(Result.rcExit, 0) << Result.Err;
            // The check compares whole files, not just whether the run succeeded.
            EXPECT_TRUE(readFile(path("out.exe")) == packedWith(stubPath(Run.pszStub), Pkg)) << Run.pszStub;
            fs::remove(path("out.exe"));
        }
        // Clears this layout's stubs. Otherwise the next layout could find them instead of its
        // own, and installTool would fail on a path that already exists.
        fs::remove_all(path("prefix"));
        fs::remove_all(path("build"));
    }

    /* Without a stub of that kind anywhere it looks, and with a stub of the
     * other kind. */
    std::string const Tool = installTool("lonely/bin/kelb-pack");
    // The tool in 'lonely' has no stubs anywhere it looks, so even the default x86 search fails
    // with exit 2.
    expectFailure({ Tool, "--out", path("out.exe"), "--package", "all:" + Pkg }, 2,
                  "no x86 stub beside kelb-pack");
    // No --package is given here, so this refusal comes from the stub search alone.
    expectFailure({ Tool, "--arch", "amd64", "--out", path("out.exe") }, 2, "give one with --stub");
    // With --stub given, the image's machine type is still checked against --arch, in both
    // directions.
    expectFailure({ KELB_PACK_EXE, "--arch", "amd64", "--stub", stubPath("stub32-linked"), "--out", path("out.exe") }, 2,
                  "stub '" + stubPath("stub32-linked") + "' is not an amd64 image");
    expectFailure({ KELB_PACK_EXE, "--arch", "x86", "--stub", stubPath("stub64-linked"), "--out", path("out.exe") }, 2,
                  "is not an x86 image");
    // An unknown architecture is refused before the stub is even looked at.
    expectFailure({ KELB_PACK_EXE, "--arch", "arm64", "--stub", stubPath("stub64-linked"), "--out", path("out.exe") }, 2,
                  "--arch 'arm64': expected x86 or amd64");
}

/* SELECTOR:FILE=NAME: NAME is the file name in the launcher, checked like
 * every name; a '=' in the path is kept where what follows has a '/'. */
TEST_F(BuildTest, PackageNames)
{
    // The directory name holds an '=', but the '/' after it keeps it part of the path. Only an '='
    // in the final component starts a name.
    std::string const Pkg = file("build=1/p.msi", msiPackage("x86"));
    struct { const char *pszArg; const char *pszName; const char *pszRefusal; } const aCases[] =
    {
        { "all:{P}=Product.msi", "Product.msi", nullptr },
        { "all:{P}=with=equals.cab", nullptr, "cannot open package '{P}=with'" },  /* the name is after the last '=' */
        { "all:{P}", "p.msi", nullptr },
        { "all:{P}=..\\x.msi", nullptr, "the file name '..\\x.msi' contains a path separator" },
        { "all:{P}=../x.msi", nullptr, "cannot open package '{P}=../x.msi'" },    /* a '/' after it: all path */
        { "all:{P}=x.txt", nullptr, "the file name 'x.txt' does not end in .msi, .exe or .cab" },
        { "all:{P}=Prereq.EXE", "Prereq.EXE", nullptr },
        { "all:{P}=x.exe.txt", nullptr, "the file name 'x.exe.txt' does not end in .msi, .exe or .cab" },
        { "all:{P}=", nullptr, "the file name '' is empty" },
        { "all:{P}=CON.msi", nullptr, "is a reserved device name" },
        { "all:{P}=x.msi.", nullptr, "ends with a dot or a space" },
        { "x86:=a.msi", nullptr, "--package 'x86:=a.msi': no file given" },
    };
    // A case with pszName null must be refused, and pszRefusal then holds a fragment of the
    // message. Otherwise the build must succeed and store the package under pszName.
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszArg);
        // Replaces only the first "{P}" with the package path, so the expected messages can quote
        // the path as the tool prints it.
        auto expandPkg = [&](std::string Text) {
            size_t const off = Text.find("{P}");
            return off == std::string::npos ? Text : Text.replace(off, 3, Pkg);
        };
        std::string const Arg = expandPkg(Case.pszArg);
        std::vector<std::string> const Args = { KELB_PACK_EXE, "--stub", stubPath("stub64-stripped"), "--out",
                                                path("out.exe"), "--package", Arg };
        if (!Case.pszName)
        {
            expectFailure(Args, 2, expandPkg(Case.pszRefusal));
            // A refused case writes nothing, so there is no output file to check or remove.
            continue;
        }
        RUN_RESULT const Result = run(Args);
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        // The header resource records the package under the name given after '='. With no '=', it
        // uses the file name of the path ("p.msi").
        EXPECT_EQ(extractResource(path("out.exe"), "10/HDR_00/0"), headerBytes(1, "BIN_00", Case.pszName));
        // The package's bytes are stored unchanged whatever name it is given.
        EXPECT_TRUE(extractResource(path("out.exe"), "10/BIN_00/0") == readFile(Pkg));
        fs::remove(path("out.exe"));
    }
    /* The name, not the path, must differ from the other packages'. */
    file("other.msi", pattern(10, 3));
    // "Same.msi" and "same.MSI" differ only in case and come from different files, yet they are
    // refused. The message quotes the second spelling.
    expectFailure({ KELB_PACK_EXE, "--stub", stubPath("stub64-stripped"), "--out", path("out.exe"),
                    "--package", "all:" + Pkg + "=Same.msi", "--package", "x86:" + path("other.msi").string() + "=same.MSI" },
                  2, "have the same file name 'same.MSI'");
}

/* ------------------------------------------------------------------------ */

/** An icon file: images of the given sizes, 32 bits per pixel, or PNG. */
BYTES iconFile(const std::vector<int> &aSizes, bool fPng = false)
{
    // The ICO header: reserved 0, type 1 (icon), and the image count as a little-endian 16-bit
    // word. Only the low byte is set, so fewer than 256 sizes are assumed.
    BYTES Out = { 0, 0, 1, 0, (uint8_t)aSizes.size(), 0 };
    std::vector<BYTES> Images;
    for (int iSize : aSizes)
    {
        // Each image is a 40-byte header, then 4 bytes per pixel, then iSize*4 more bytes, filled
        // by pattern() keyed by the size. For 16 this gives 40 + 1024 + 64 = 1128 bytes.
        BYTES Image = pattern((size_t)(40 + iSize * iSize * 4 + iSize * 4), (uint32_t)iSize);
        if (fPng)
            std::memcpy(Image.data(), "\x89PNG\r\n\x1a\n", 8);
        else
        {
            // A BITMAPINFOHEADER: size 40, width, height twice the width (colour and mask rows),
            // one plane, 32 bits per pixel.
            std::memset(Image.data(), 0, 40);
            Image[0] = 40;
            Image[4] = (uint8_t)iSize;
            Image[8] = (uint8_t)(iSize * 2);
            Image[12] = 1;
            Image[14] = 32;
        }
        Images.push_back(Image);
    }
    // The first image starts after the 6-byte header and one 16-byte entry per image. For three
    // sizes that is 6 + 48 = 54.
    uint32_t off = 6 + 16 * (uint32_t)aSizes.size();
    for (size_t i = 0; i < aSizes.size(); i++)
    {
        // In the ICO format a width or height of 256 is written as 0.
        uint8_t const b = (uint8_t)(aSizes[i] >= 256 ? 0 : aSizes[i]);
        // Entry fields: width, height, colour count 0, reserved 0, planes 1, bit count 32. The
        // image's size and offset follow as little-endian 32-bit values.
        BYTES Entry = { b, b, 0, 0, 1, 0, 32, 0 };
        for (uint32_t u : { (uint32_t)Images[i].size(), off })
            for (int j = 0; j < 4; j++)
                Entry.push_back((uint8_t)(u >> (8 * j)));
        Out.insert(Out.end(), Entry.begin(), Entry.end());
        // Images are laid out back to back in the order of the directory, matching the append at
        // the end.
        off += (uint32_t)Images[i].size();
    }
    for (const BYTES &Image : Images)
        Out.insert(Out.end(), Image.begin(), Image.end());
    return Out;
}

/* --icon replaces icon group 101 and its images: the group lists the new
 * images, each image resource holds the file's bytes, the old images are
 * gone, and the other resources are as they were. */
TEST_F(BuildTest, ReplacesTheIcon)
{
    // The cases together cover a new group that is larger than the old one, smaller than it, and
    // added to a stub that had none.
    struct { const char *pszStub; std::vector<int> aSizes; bool fPng; } const aCases[] =
    {
        { "stub32-linked", { 16, 32, 48 }, false },     /* more images than the stub's two */
        { "stub64-stripped", { 24 }, false },           /* fewer */
        { "stub64-linked-nores", { 256 }, true },       /* a stub without any icon */
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszStub);
        // The icon is built fresh for each case and written over the same product.ico.
        BYTES const Ico = iconFile(Case.aSizes, Case.fPng);
        std::string const IcoPath = file("product.ico", Ico);
        RUN_RESULT const Result = run({ KELB_PACK_EXE, "--stub", stubPath(Case.pszStub), "--out", path("out.exe"),
                                        "--icon", IcoPath });
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;

        auto const Stub = listResources(stubPath(Case.pszStub));
        auto const Out = listResources(path("out.exe"));
        BYTES const Group = extractResource(path("out.exe"), "14/101/0");
        // A group entry is 14 bytes: the file entry's first 12 bytes plus a 16-bit resource ID in
        // place of the 32-bit file offset.
        ASSERT_EQ(Group.size(), 6 + 14 * Case.aSizes.size());
        // The group's 6-byte header equals the file's, image count included.
        EXPECT_EQ(BYTES(Group.begin(), Group.begin() + 6), BYTES(Ico.begin(), Ico.begin() + 6));
        std::map<std::string, uint64_t> Expected;
        // The expected resources are the stub's, minus every RT_ICON (type 3) and RT_GROUP_ICON
        // (type 14) entry. Matching on the type prefix of the key removes the old images whatever
        // their IDs.
        for (const auto &[Key, cb] : Stub)
            if (Key.rfind("3/", 0) != 0 && Key.rfind("14/", 0) != 0)
                Expected[Key] = cb;
        // This run gives no --package. The only RCDATA the tool adds is then a 16-byte MANIFEST.
        Expected["10/MANIFEST/0"] = 16;
        Expected["14/101/0"] = Group.size();
        for (size_t i = 0; i < Case.aSizes.size(); i++)
        {
            const uint8_t *pbEntry = &Group[6 + 14 * i];
            const uint8_t *pbFileEntry = &Ico[6 + 16 * i];
            EXPECT_EQ(BYTES(pbEntry, pbEntry + 12), BYTES(pbFileEntry, pbFileEntry + 12)) << i;
            // The icon IDs are renumbered 1..n in directory order, whatever IDs the stub used.
            unsigned const uId = pbEntry[12] | pbEntry[13] << 8;
            EXPECT_EQ(uId, i + 1);
            uint32_t const off = pbFileEntry[12] | pbFileEntry[13] << 8 | pbFileEntry[14] << 16 | (uint32_t)pbFileEntry[15] << 24;
            uint32_t const cb = pbFileEntry[8] | pbFileEntry[9] << 8 | pbFileEntry[10] << 16 | (uint32_t)pbFileEntry[11] << 24;
            std::string const Key = "3/" + std::to_string(uId) + "/0";
            // Each RT_ICON resource must hold exactly the file bytes at that entry's offset and
            // size.
            EXPECT_EQ(extractResource(path("out.exe"), Key), BYTES(Ico.begin() + off, Ico.begin() + off + cb)) << Key;
            Expected[Key] = cb;
        }
        // Comparing the whole map proves both that no old icon image survives and that no other
        // resource changed size or went missing.
        EXPECT_EQ(Out, Expected);
        // The output must also pass the independent PE checker, run with the Python interpreter.
        RUN_RESULT const Check = run({ KELB_DEBIAN_PYTHON, KELB_PACK_CHECK_PY, path("out.exe") });
        EXPECT_EQ(Check.Out, "pe-check: OK\n");
        fs::remove(path("out.exe"));
    }
}

/* A file that is not a usable icon is refused before anything is written. */
TEST_F(BuildTest, RefusesMalformedIcons)
{
    BYTES const Good = iconFile({ 16, 32 });
    // Returns a copy of Good with Bytes written over it at off. off plus the length of Bytes must
    // stay within Good's size.
    auto with = [&](size_t off, BYTES Bytes) {
        BYTES Ico = Good;
        std::copy(Bytes.begin(), Bytes.end(), Ico.begin() + (ptrdiff_t)off);
        return Ico;
    };
    // Good has two entries: the first at 6, the second at 22, and the first image at 38. So 6+8 is
    // the first entry's size field, 6+12 its offset field, 6+16+8 the second entry's size, and
    // 6+32 the start of the first image.
    struct { const char *pszLabel; BYTES Ico; const char *pszFragment; } const aCases[] =
    {
        { "empty", {}, "too short" },
        { "short", BYTES{ 0, 0, 1 }, "too short" },
        { "cursor", with(2, { 2 }), "no icon file header" },
        { "reserved", with(0, { 1 }), "no icon file header" },
        { "bitmap-file", BYTES{ 'B', 'M', 0, 0, 0, 0, 0, 0 }, "no icon file header" },
        { "no-images", with(4, { 0, 0 }), "it holds no images" },
        { "directory-cut", BYTES(Good.begin(), Good.begin() + 20), "its directory of 2 images is cut short" },
        { "image-past-end", with(6 + 16 + 8, { 0xff, 0xff, 0, 0 }), "image 2 lies outside the file" },
        { "image-in-directory", with(6 + 12, { 6, 0, 0, 0 }), "image 1 lies outside the file or inside its directory" },
        { "image-empty", with(6 + 8, { 0, 0, 0, 0 }), "image 1 is empty" },
        { "image-garbage", with(6 + 32, { 'x', 'y', 'z', 'w' }), "image 1 is neither a bitmap nor a PNG image" },
    };
    // A valid --package is given, so the only thing wrong in each run is the icon.
    std::string const Pkg = file("p.msi", pattern(10, 4));
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszLabel);
        std::string const Ico = file("bad.ico", Case.Ico);
        expectFailure({ KELB_PACK_EXE, "--stub", stubPath("stub32-linked"), "--out", path("out.exe"),
                        "--package", "all:" + Pkg, "--icon", Ico }, 2,
                      "icon '" + Ico + "' is not a usable icon file: " + Case.pszFragment);
    }
    // A missing icon file gets its own message, apart from the malformed ones.
    expectFailure({ KELB_PACK_EXE, "--stub", stubPath("stub32-linked"), "--out", path("out.exe"),
                    "--icon", path("none.ico") }, 2, "cannot open icon '" + path("none.ico").string() + "'");
}

/* ------------------------------------------------------------------------ */

class SignTest : public BuildTest
{
public:
    void SetUp() override
    {
        // The base fixture's SetUp runs first, so path() and file() already point at this test's
        // directory.
        BuildTest::SetUp();
        /* A self-signed code-signing certificate, its key encrypted with a
         * password from a file; made for this test and removed with it. */
        file("pass.txt", { 's', 'e', 'c', 'r', 'e', 't', '\n' });
        // A self-signed certificate valid for code signing and digital signatures. Its key is
        // encrypted with the password in pass.txt, and the expiry of two days covers the test's
        // run.
        RUN_RESULT const Result = run({ KELB_OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-days", "2",
                                        "-subj", "/CN=Kelb Test Publisher", "-addext", "extendedKeyUsage=codeSigning",
                                        "-addext", "keyUsage=digitalSignature", "-keyout", path("key.pem"),
                                        "-passout", "file:" + path("pass.txt").string(), "-out", path("cert.pem") });
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        // A second, unencrypted key that does not belong to the certificate. Refusals uses it to
        // make signing fail inside osslsigncode.
        RUN_RESULT const Other = run({ KELB_OPENSSL, "genrsa", "-out", path("other-key.pem"), "2048" });
        ASSERT_EQ(Other.rcExit, 0) << Other.Err;
    }

    RUN_RESULT verify(const std::string &Exe)
    {
        // The self-signed certificate serves as its own CA, so verification can succeed without
        // any system trust store.
        return run({ KELB_OSSLSIGNCODE, "verify", "-CAfile", path("cert.pem"), "-in", Exe });
    }

    std::vector<std::string> signArgs() const
    {
        // The three options that sign with the fixture's certificate, key and password file.
        return { "--sign-cert", path("cert.pem"), "--sign-key", path("key.pem"), "--sign-pass-file", path("pass.txt") };
    }
};

/* A signed launcher verifies, still lists exactly its packages, and the
 * signature covers the payload: one byte changed in it and verification fails. */
TEST_F(SignTest, SignatureCoversThePayload)
{
    for (const char *pszStub : { "stub32-linked", "stub64-stripped" })
    {
        SCOPED_TRACE(pszStub);
        // The payload must be longer than 12345 bytes, because the tamper step below flips a byte
        // at that offset inside it.
        std::string const Pkg = file("Product.msi", msiPackage("x86", 200000, 5));
        // The 'build' command is named here. The other tests leave it out and rely on build being
        // the default.
        std::vector<std::string> Args = { KELB_PACK_EXE, "build", "--stub", stubPath(pszStub), "--out", path("Product-1.0-Setup.exe"),
                                          "--package", "all:" + Pkg };
        for (const std::string &Arg : signArgs())
            Args.push_back(Arg);
        RUN_RESULT const Result = run(Args);
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        // Signing must leave both output streams empty, with nothing from osslsigncode passed
        // through.
        EXPECT_EQ(Result.Err, "");
        EXPECT_EQ(Result.Out, "");

        RUN_RESULT const Good = verify(path("Product-1.0-Setup.exe"));
        EXPECT_EQ(Good.rcExit, 0) << Good.Out << Good.Err;
        EXPECT_NE(Good.Out.find("Signature verification: ok"), std::string::npos) << Good.Out;

        RUN_RESULT const List = run({ KELB_PACK_EXE, "list", path("Product-1.0-Setup.exe") });
        ASSERT_EQ(List.rcExit, 0) << List.Err;
        // Signing must not disturb the package table: list still shows the package under its name
        // and resource, with its SHA-256.
        EXPECT_NE(List.Out.find("Product.msi  BIN_00"), std::string::npos) << List.Out;
        EXPECT_NE(List.Out.find(sha256Of(Pkg)), std::string::npos) << List.Out;
        EXPECT_TRUE(extractResource(path("Product-1.0-Setup.exe"), "10/BIN_00/0") == readFile(Pkg));

        BYTES Image = readFile(path("Product-1.0-Setup.exe"));
        // resourceOffset gives the file offset of the payload's data, so the flipped byte lies
        // inside the package, not in headers or padding.
        uint64_t const off = resourceOffset(path("Product-1.0-Setup.exe"), "10/BIN_00/0") + 12345;
        Image[off] ^= 0x01;
        writeFile(path("tampered.exe"), Image);
        RUN_RESULT const Bad = verify(path("tampered.exe"));
        // Verification must fail with a nonzero exit and without the "ok" line. That shows the
        // signature digest covers the resource data.
        EXPECT_NE(Bad.rcExit, 0) << Bad.Out;
        EXPECT_EQ(Bad.Out.find("Signature verification: ok"), std::string::npos) << Bad.Out;

        /* Nothing beside the output but the inputs. */
        std::set<std::string> Names;
        // Any temporary file that signing leaves next to the output would show up here and break
        // the set comparison.
        for (const auto &Entry : fs::directory_iterator(m_Dir))
            Names.insert(Entry.path().filename().string());
        EXPECT_EQ(Names, (std::set<std::string>{ "Product.msi", "Product-1.0-Setup.exe", "tampered.exe", "cert.pem",
                                                 "key.pem", "other-key.pem", "pass.txt" }));
        // Both outputs are removed so the next stub's loop sees the same directory contents.
        fs::remove(path("Product-1.0-Setup.exe"));
        fs::remove(path("tampered.exe"));
    }
}

/* Signing options that do not go together, or files that are not there,
 * are refused before anything is written (exit 2); a signature that cannot
 * be made fails (exit 1) with osslsigncode's reason, and leaves nothing. */
TEST_F(SignTest, Refusals)
{
    std::string const Pkg = file("p.msi", msiPackage("x86"));
    std::vector<std::string> const Base = { KELB_PACK_EXE, "--stub", stubPath("stub64-stripped"), "--out", path("out.exe"),
                                            "--package", "all:" + Pkg };
    // Exit 2 marks refusals found while reading options and opening files. Exit 1 marks failures
    // reported by osslsigncode. The last three cases use a key that does not match, a package as
    // the password file, and a package as the certificate.
    struct { std::vector<std::string> Extra; int rcExit; std::string Fragment; } const aCases[] =
    {
        { { "--sign-cert", path("cert.pem") }, 2, "--sign-cert and --sign-key go together" },
        { { "--sign-key", path("key.pem") }, 2, "--sign-cert and --sign-key go together" },
        { { "--sign-pass-file", path("pass.txt") }, 2, "need --sign-cert and --sign-key" },
        { { "--timestamp-url", "http://localhost:1" }, 2, "need --sign-cert and --sign-key" },
        { { "--sign-cert", path("none.pem"), "--sign-key", path("key.pem") }, 2, "cannot open certificate '" + path("none.pem").string() + "'" },
        { { "--sign-cert", path("cert.pem"), "--sign-key", path("none.pem") }, 2, "cannot open key '" + path("none.pem").string() + "'" },
        { { "--sign-cert", path("cert.pem"), "--sign-key", path("key.pem"), "--sign-pass-file", path("none") }, 2,
          "cannot open password file" },
        { { "--sign-cert", path("cert.pem"), "--sign-key", path("other-key.pem") }, 1,
          "signing with certificate '" + path("cert.pem").string() + "' failed: " },
        { { "--sign-cert", path("cert.pem"), "--sign-key", path("key.pem"), "--sign-pass-file", path("p.msi") }, 1,
          "signing with certificate '" + path("cert.pem").string() + "' failed: " },
        { { "--sign-cert", path("p.msi"), "--sign-key", path("key.pem"), "--sign-pass-file", path("pass.txt") }, 1,
          "failed: " },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.Fragment);
        std::vector<std::string> Args = Base;
        Args.insert(Args.end(), Case.Extra.begin(), Case.Extra.end());
        // Each case runs on its own, so the file output of one refusal cannot affect the next.
        expectFailure(Args, Case.rcExit, Case.Fragment);
    }
}

/* ------------------------------------------------------------------------ */

/* On a terminal, packing, listing and extracting show a percentage that
 * reaches 100; elsewhere they are quiet (the other tests check an empty
 * standard error). */
TEST_F(BuildTest, ProgressOnATerminal)
{
    // The cases share out.exe in order. Packing makes it, and list and extract then read it.
    std::string const Pkg = file("big.msi", msiPackage("x86", 6u << 20, 7));
    struct { std::vector<std::string> Args; const char *pszWhat; } const aCases[] =
    {
        { { "--stub", stubPath("stub64-stripped"), "--out", path("out.exe"), "--package", "all:" + Pkg }, "packing" },
        { { "list", path("out.exe") }, "hashing" },
        { { "extract", path("out.exe"), path("dir") }, "extracting" },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszWhat);
        std::string Command = KELB_PACK_EXE;
        // Each argument is wrapped in single quotes for the shell that script starts. The paths
        // must therefore contain no single quote.
        for (const std::string &Arg : Case.Args)
            Command += " '" + Arg + "'";
        // script runs the command on a pseudo-terminal and discards the typescript. The tool's
        // standard error reaches the terminal and comes back in Result.Out.
        RUN_RESULT const Result = run({ KELB_SCRIPT, "-qec", Command, "/dev/null" });
        EXPECT_EQ(Result.rcExit, 0) << Result.Out;
        // The backreference makes the done count equal the total, as in "100% (6.0 of 6.0 MiB)".
        // The optional '\r' allows for the terminal's line endings.
        std::regex const Line(std::string("kelb-pack: ") + Case.pszWhat + " '[^']*': 100% \\(([0-9.]+) of \\1 MiB\\)\r?\n");
        EXPECT_TRUE(std::regex_search(Result.Out, Line)) << Result.Out;
        // A carriage return anywhere in the output shows the progress line was redrawn in place.
        EXPECT_NE(Result.Out.find("\r"), std::string::npos) << "redrawn in place";

        std::vector<std::string> Args = { KELB_PACK_EXE };
        Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
        // The rerun of extract starts from an empty target directory.
        fs::remove_all(path("dir"));
        // Only the packing rerun removes out.exe, since it writes a new one. The list and extract
        // reruns still need it.
        if (std::string(Case.pszWhat) == "packing")
            fs::remove(path("out.exe"));
        RUN_RESULT const Quiet = run(Args);
        EXPECT_EQ(Quiet.rcExit, 0) << Quiet.Err;
        // Without a terminal, no progress is written to standard error.
        EXPECT_EQ(Quiet.Err, "");
        fs::remove_all(path("dir"));
    }
}

/* The manual page is well-formed roff and names every command, every option
 * the help texts name, and every exit code. */
TEST_F(BuildTest, ManualPageDescribesEverything)
{
    std::string const Page = std::string(KELB_PACK_SOURCE_DIR) + "/kelb-pack.1";
    // -z discards the rendered output and -ww turns on every warning. Any warning from the page
    // then shows up on standard error.
    RUN_RESULT const Render = run({ KELB_GROFF, "-man", "-Tutf8", "-ww", "-z", Page });
    EXPECT_EQ(Render.rcExit, 0);
    EXPECT_EQ(Render.Err, "") << "groff warnings";
    // A line length of 200 keeps option names from being split across lines. The -P flags turn off
    // bold, underline and overstriking, so a plain find() works on the text.
    RUN_RESULT const Text = run({ KELB_GROFF, "-man", "-Tascii", "-rLL=200n", "-P", "-cbou", Page });
    ASSERT_EQ(Text.rcExit, 0);

    std::set<std::string> Options;
    for (const char *pszCommand : { "build", "list", "extract", "manifest", "intune" })
    {
        RUN_RESULT const Help = run({ KELB_PACK_EXE, pszCommand, "--help" });
        // Every long option named in any command's help is collected. The set removes duplicates,
        // such as --help, which appears in each command.
        std::regex const Option("--[a-z][a-z-]*");
        for (auto it = std::sregex_iterator(Help.Out.begin(), Help.Out.end(), Option); it != std::sregex_iterator(); ++it)
            Options.insert(it->str());
        // Each command must appear in the page as "kelb-pack <command>".
        EXPECT_NE(Text.Out.find(std::string("kelb-pack ") + pszCommand), std::string::npos) << pszCommand;
    }
    // Pins the number of distinct options. An option added to any help text without a matching
    // change here fails the test.
    EXPECT_EQ(Options.size(), 27u) << "the options of build, list, manifest and intune, and --help";
    for (const std::string &Option : Options)
        EXPECT_NE(Text.Out.find(Option), std::string::npos) << Option;
    // The rendered page shows each exit code at the start of a line indented by seven spaces.
    for (const char *pszExit : { "\n       0 ", "\n       1 ", "\n       2 " })
        EXPECT_NE(Text.Out.find(pszExit), std::string::npos) << "exit code" << pszExit;
}

} /* anonymous namespace */
