/* kelb-pack: the .intunewin file: content zip, encryption, Detection.xml. */
#include "intunewin.h"

#include <sstream>

#include <openssl/evp.h>
#include <pugixml.hpp>

namespace {

// Standard base64 with padding and no line breaks. The buffer holds 4*ceil(n/3) characters plus
// the NUL that EVP_EncodeBlock writes; for example, 32 bytes give 44 characters in a 45-byte
// buffer, which is then cut back to 44.
std::string base64(const std::vector<uint8_t> &Bytes)
{
    std::string Out(4 * ((Bytes.size() + 2) / 3) + 1, '\0');
    int const cch = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(Out.data()), Bytes.data(), (int)Bytes.size());
    // A negative count from EVP_EncodeBlock leaves an empty string.
    Out.resize(cch > 0 ? (size_t)cch : 0);
    return Out;
}

void addText(pugi::xml_node Parent, const char *pszName, const std::string &Text)
{
    // Each call appends a new element, so the order of calls is the order of elements in
    // Detection.xml.
    Parent.append_child(pszName).text().set(Text.c_str());
}

/** Writes the text into a new file beside Path, listed in Temps; its name. */
bool writeTemp(const std::string &Path, const std::string &Text, KP_TEMP_PATHS &Temps, std::string &Written,
               KP_ERROR &Err)
{
    KpFile Out;
    if (!kpCreateTempBeside(Path, Temps, Out, Err))
        return false;
    // The name is the path kpCreateTempBeside has just appended to Temps; the caller uses it as
    // the source of a zip entry.
    Written = Temps.Paths.back();
    return Out.writeAt(0, Text.data(), Text.size(), Err) && Out.syncAndClose(Err);
}

} /* anonymous namespace */

std::string kpIntuneDetectionXml(const std::string &SetupFile, const KP_INTUNE_ENCRYPTION &Enc)
{
    pugi::xml_document Doc;
    pugi::xml_node Decl = Doc.append_child(pugi::node_declaration);
    Decl.append_attribute("version") = "1.0";
    Decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node App = Doc.append_child("ApplicationInfo");
    addText(App, "Name", SetupFile);
    addText(App, "UnencryptedContentSize", std::to_string(Enc.cbContent));
    // A fixed name, the same as the file name of the encrypted entry that kpIntunewinWrite stores
    // under IntuneWinPackage/Contents.
    addText(App, "FileName", "IntunePackage.intunewin");
    addText(App, "SetupFile", SetupFile);
    pugi::xml_node Info = App.append_child("EncryptionInfo");
    // Everything from here on comes from Enc, so the document has to be built after
    // kpIntuneEncrypt has filled in the Mac.
    addText(Info, "EncryptionKey", base64(Enc.Key));
    addText(Info, "MacKey", base64(Enc.MacKey));
    addText(Info, "InitializationVector", base64(Enc.Iv));
    addText(Info, "Mac", base64(Enc.Mac));
    addText(Info, "ProfileIdentifier", "ProfileVersion1");
    addText(Info, "FileDigest", base64(Enc.Digest));
    addText(Info, "FileDigestAlgorithm", "SHA256");
    std::ostringstream Out;
    // The document is saved with a two-space indent and UTF-8 encoding, matching the declaration
    // added above.
    Doc.save(Out, "  ", pugi::format_default, pugi::encoding_utf8);
    return Out.str();
}

bool kpIntunewinWrite(const KP_INTUNE_CONTENT &Content, const std::string &Path, std::optional<uint32_t> uTime,
                      KP_ERROR &Err)
{
    KP_TEMP_PATHS Temps;
    /* The content zip, under a name claimed beside the package; libzip
       replaces the empty file. */
    {
        // Claim is closed when this block ends, which leaves an empty file under the claimed name
        // for kpZipWrite to replace.
        KpFile Claim;
        if (!kpCreateTempBeside(Path, Temps, Claim, Err) || !Claim.syncAndClose(Err))
            return false;
    }
    std::string const ContentZip = Temps.Paths.back();
    if (!kpZipWrite(ContentZip, Content.Entries, KP_ZIP_METHOD::Deflate, uTime, Err))
        return false;

    KpFile Plain, Encrypted;
    KP_INTUNE_ENCRYPTION Enc;
    // Plain reads the content zip just written; its size becomes Enc.cbContent and
    // UnencryptedContentSize.
    if (!Plain.openRead(ContentZip, "content", Err))
        return kpFail(Err, KP_EXIT_FAILURE, Err.Msg);     /* our own file: a failure, not a refusal */
    if (!kpCreateTempBeside(Path, Temps, Encrypted, Err))
        return false;
    std::string const EncryptedPath = Temps.Paths.back();
    std::string XmlPath;
    // Encrypted must be synced and closed before the outer zip reads it back by its path.
    if (!kpIntuneEncrypt(Plain, Encrypted, Enc, Err) || !Encrypted.syncAndClose(Err))
        return false;
    std::string const Xml = kpIntuneDetectionXml(Content.SetupFile, Enc);
    /* The MAC, the IV and the ciphertext, padded to whole blocks. */
    uint64_t const cbEncrypted = 32 + 16 + (Enc.cbContent / 16 + 1) * 16;
    if (!writeTemp(Path, Xml, Temps, XmlPath, Err))
        return false;
    // The encrypted content comes first, then Detection.xml. The size in cb for the XML is
    // Xml.size(), the exact text writeTemp wrote.
    std::vector<KP_ZIP_ENTRY> Entries(2);
    Entries[0].Name       = "IntuneWinPackage/Contents/IntunePackage.intunewin";
    Entries[0].SourcePath = EncryptedPath;
    Entries[0].cb         = cbEncrypted;
    Entries[1].Name       = "IntuneWinPackage/Metadata/Detection.xml";
    Entries[1].SourcePath = XmlPath;
    Entries[1].cb         = Xml.size();
    // The outer zip is stored, not deflated: the content inside was deflated and then encrypted,
    // so it would not shrink further.
    return kpZipWrite(Path, Entries, KP_ZIP_METHOD::Store, uTime, Err);
}
