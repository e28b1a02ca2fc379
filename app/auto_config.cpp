/*
 * Turns a program folder and a small XML packet into the paths an unattended update works with.
 * LoadUnattendedSetup runs the whole chain without a window: working folder, configuration path,
 * ReadConfigDbName, SplitDbName, then DeriveAutoFields. Reading is split in two: ReadConfigDbName
 * deals with the file and its size bound, ConfigDbNameOf with the XML rules on bytes alone.
 * WriteConfigDbName goes the other way and replaces the file in one step. No state is kept between
 * calls, so each result depends on the arguments, the program's folder and the files on disk.
 */
#include "app/auto_config.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/fileops.h"

namespace voriz {

namespace {

std::string WithoutTrailingSlash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

std::string ProgramFolder()
{
    return WithoutTrailingSlash(QCoreApplication::applicationDirPath().toStdString());
}

std::string WorkingFolder(const std::string& programFolder, bool useSuiteConf)
{
    if (!useSuiteConf)
        return programFolder;
    std::string w = programFolder;
    // The nine characters erased below are the length of this text: /opt/SUITE/QUENMARK/UPD
    // becomes /opt/SUITE/UPD.
    const std::size_t p = w.find("/QUENMARK");
    if (p != std::string::npos)
        w.erase(p, 9);
    return w;
}

std::string ConfigFilePath(const std::string& programFolder, bool useSuiteConf)
{
    if (!useSuiteConf)
        return programFolder + "/voriz_azivazPath.xml";
    const std::string w = WorkingFolder(programFolder, true);
    // For the program folder /opt/SUITE/QUENMARK/UPD the working folder is /opt/SUITE/UPD, so the
    // result is /opt/SUITE/conf/CONF.xml. Without any slash the part before /conf is empty.
    const std::size_t p = w.rfind('/');
    return (p == std::string::npos ? std::string() : w.substr(0, p)) + "/conf/CONF.xml";
}

std::optional<std::string> ReadConfigDbName(const std::string& file)
{
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly))
        throw ConfigError("[ " + file + " ]を読み込めません。 - " + f.errorString().toStdString());
    if (f.size() > kMaxConfigFileBytes)
        throw ConfigError("[ " + file + " ]は設定ファイルの形式ではありません。（" +
                          std::to_string(f.size()) + " バイトは大きすぎます。上限 " +
                          std::to_string(kMaxConfigFileBytes) + " バイト）");
    // Read up to the bound only: a file that grew after the size check is still refused.
    const QByteArray bytes = f.read(kMaxConfigFileBytes + 1);
    // The one extra byte asked for tells a file of exactly 65536 bytes, which is accepted, from a
    // longer one.
    if (bytes.size() > kMaxConfigFileBytes)
        throw ConfigError("[ " + file + " ]は設定ファイルの形式ではありません。（大きすぎます。上限 " +
                          std::to_string(kMaxConfigFileBytes) + " バイト）");
    return ConfigDbNameOf(bytes.toStdString(), file);
}

std::optional<std::string> ConfigDbNameOf(const std::string& raw, const std::string& file)
{
    QByteArray bytes = QByteArray::fromStdString(raw);
    // A packet without an encoding declaration that is not UTF-8 is read in the code page.
    QXmlStreamReader probe(bytes);
    // The probe runs as far as the StartDocument token, where the declared encoding is known. It
    // is then dropped, and a second reader parses the possibly converted bytes from the beginning.
    while (!probe.atEnd() && probe.tokenType() != QXmlStreamReader::StartDocument)
        probe.readNext();
    if (probe.documentEncoding().isEmpty()) {
        if (!IsUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
            // When the conversion fails too, the bytes stay as they were and the parser below
            // decides whether they are a valid packet.
            try {
                bytes = QByteArray::fromStdString(ToUtf8(bytes.toStdString()));
            } catch (const CodePageError&) {
            }
        }
    }

    QXmlStreamReader xml(bytes);
    auto fault = [&](const std::string& what) {
        return ConfigError("[ " + file + " ]は設定ファイルの形式ではありません。（" + what + "）");
    };
    if (!xml.readNextStartElement())
        throw fault(xml.hasError() ? xml.errorString().toStdString() : "空のファイル");
    if (xml.name() != QLatin1String("DATAPACKET"))
        throw fault("DATAPACKET がありません");
    std::optional<std::string> value;
    bool inRowData = false;
    // The loop goes on to the end after the first row has been taken, so a fault further down
    // still rejects the whole packet. A ROW outside ROWDATA is ignored, and later rows do not
    // replace the value.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("ROWDATA"))
                inRowData = true;
            else if (inRowData && xml.name() == QLatin1String("ROW") && !value) {
                const QStringView v = xml.attributes().value(QLatin1String("DBNAME"));
                // Counted in UTF-16 units: 4096 pass, 4097 are refused. A missing attribute has
                // length 0 and becomes an empty string, which sets value and so differs from a
                // packet without a row.
                if (static_cast<std::size_t>(v.size()) > kMaxConfigValueChars)
                    throw fault("DBNAME が " + std::to_string(v.size()) + " 文字で、上限の " +
                                std::to_string(kMaxConfigValueChars) + " 文字を超えています");
                value = v.toString().toStdString();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("ROWDATA")) {
            inRowData = false;
        }
    }
    // atEnd() is also true after a parse error, so leaving the loop does not prove that the packet
    // was complete.
    if (xml.hasError())
        throw fault(xml.errorString().toStdString() + " 行 " + std::to_string(xml.lineNumber()));
    return value;
}

std::string ConfigPacket(const std::string& dbName)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("DATAPACKET"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    w.writeStartElement(QStringLiteral("METADATA"));
    w.writeStartElement(QStringLiteral("FIELDS"));
    // An attribute written after writeEmptyElement belongs to that element until the next one
    // starts, so the order of these calls decides where attrname, fieldtype and WIDTH end up.
    w.writeEmptyElement(QStringLiteral("FIELD"));
    w.writeAttribute(QStringLiteral("attrname"), QStringLiteral("DBNAME"));
    w.writeAttribute(QStringLiteral("fieldtype"), QStringLiteral("string"));
    w.writeAttribute(QStringLiteral("WIDTH"), QStringLiteral("255"));
    w.writeEndElement();   // FIELDS
    w.writeEmptyElement(QStringLiteral("PARAMS"));
    w.writeEndElement();   // METADATA
    w.writeStartElement(QStringLiteral("ROWDATA"));
    w.writeEmptyElement(QStringLiteral("ROW"));
    w.writeAttribute(QStringLiteral("DBNAME"), QString::fromStdString(dbName));
    w.writeEndElement();   // ROWDATA
    w.writeEndElement();   // DATAPACKET
    w.writeEndDocument();
    return out.toStdString();
}

void WriteConfigDbName(const std::string& file, const std::string& dbName)
{
    // The limit equals the WIDTH that ConfigPacket declares for the field, in UTF-16 units; the
    // two must change together. It is checked before the file is opened, so a refused name leaves
    // the old file as it was.
    if (QString::fromStdString(dbName).size() > 255)
        throw ConfigError("データベース名が255文字を超えています。[ " + dbName + " ]");
    const std::string bytes = ConfigPacket(dbName);
    // Written to a temporary file beside it and renamed over it: a failed write leaves
    // the old file whole.
    QSaveFile f(QString::fromStdString(file));
    // Unbuffered: a short write shows in write()'s count (a buffered one would be flushed by
    // commit(), which loses the count of a partial write and renames the cut file in place).
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw ConfigError("[ " + file + " ]に書き込めません。 - " + f.errorString().toStdString());
    if (f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        // The text is taken before cancelWriting(), so the message gives the reason of the failed
        // write.
        const std::string why = f.errorString().toStdString();
        f.cancelWriting();
        throw ConfigError("[ " + file + " ]に書き込めません。 - " + why);
    }
    if (!f.commit())
        throw ConfigError("[ " + file + " ]に書き込めません。 - " + f.errorString().toStdString());
}

// Example: for host:/data/db/A.GDB the first split gives the file A.GDB and the folder
// host:/data/db. If that folder does not exist, the text is cut after the first colon: the prefix
// becomes host: and the folder /data/db. If that is missing too, folderMissing is set, and prefix
// and folder keep these values for the caller's message.
DbNameParts SplitDbName(const std::string& dbName)
{
    DbNameParts r;
    const std::size_t p = dbName.find_last_of("/:");
    if (p == std::string::npos) {
        r.file = dbName;
    } else {
        r.file = dbName.substr(p + 1);
        r.folder = dbName.substr(0, p);
        // For /A.GDB the part before the slash is empty and means the root. After a colon an empty
        // part stays empty.
        if (r.folder.empty() && dbName[p] == '/')
            r.folder = "/";
    }
    if (!FolderExists(r.folder)) {
        const std::size_t c = dbName.find(':');
        if (c != std::string::npos)
            r.prefix = dbName.substr(0, c + 1);
        const std::string rest = c == std::string::npos ? dbName : dbName.substr(c + 1);
        const std::size_t q = rest.find_last_of("/:");
        r.folder = q == std::string::npos ? std::string() : rest.substr(0, q);
        if (r.folder.empty() && q != std::string::npos && rest[q] == '/')
            r.folder = "/";
        if (!FolderExists(r.folder))
            r.folderMissing = true;
    }
    return r;
}

AutoFields DeriveAutoFields(const DbNameParts& parts, const std::string& workingFolder,
                            const std::string& firstArgument)
{
    AutoFields f;
    const std::string dn = parts.folder + "/" + parts.file;
    f.dxFilePath = dn;
    f.dxbeSourceDB = dn;
    f.dxbeTableList = workingFolder + "/移行テーブルリスト.txt";
    f.dxbeNewDB = workingFolder + "/" + firstArgument;
    f.dxbeSourceDB2 = f.dxbeSourceDB;
    f.dxbeDataDB = parts.folder + "/WORK_TOLVEX.GDB";
    f.dxbeDataBaseName = f.dxbeSourceDB;
    f.dxbeDataBaseNameScript = parts.prefix.empty() ? "127.0.0.1:" + dn : parts.prefix + dn;
    f.dxbeScript = workingFolder + "/差分Tolvexシリーズ.txt";
    f.lblDatabase = "【内部設定値】" + f.dxbeDataBaseNameScript;
    return f;
}

AutoFields DeriveFieldsForPickedFile(const std::string& file, const AutoFields& current)
{
    // Starting from the current fields keeps the table list, the new database and the script list,
    // which depend on the working folder and the first argument and not on the database. A server
    // prefix from the configuration is dropped, as the picked file is addressed through 127.0.0.1.
    AutoFields f = current;
    f.dxFilePath = file;
    f.dxbeSourceDB = file;
    f.dxbeSourceDB2 = file;
    f.dxbeDataBaseName = file;
    const std::size_t p = file.rfind('/');
    const std::string folder = p == std::string::npos ? std::string() : file.substr(0, p);
    f.dxbeDataDB = folder + "/WORK_TOLVEX.GDB";
    f.dxbeDataBaseNameScript = "127.0.0.1:" + file;
    f.lblDatabase = "【内部設定値】" + f.dxbeDataBaseNameScript;
    return f;
}

const char* const kStartWarning =
    "Quenmarkが起動していないことを確認し、起動されていれば　　　\r\n"
    "「終了」させてから、処理を開始してください。";

std::string MissingConfigText(bool useSuiteConf)
{
    return useSuiteConf ? "Quenmarkが正常にインストールされていません。プログラムを終了します。"
                        : "差分アップデートが正常に解凍されていません。プログラムを終了します。";
}

UnattendedSetup LoadUnattendedSetup(const std::string& programFolder, bool useSuiteConf,
                                    const std::string& firstArgument, const std::string& configFile)
{
    UnattendedSetup u;
    u.programFolder = programFolder;
    u.workingFolder = WorkingFolder(programFolder, useSuiteConf);
    u.configFile = configFile.empty() ? ConfigFilePath(programFolder, useSuiteConf) : configFile;
    // Errors are dropped; the fields take what was found.
    try {
        // A packet without a row is treated like an empty name and leaves readError empty; a
        // failed read sets it. The fields are derived in both cases.
        u.parts = SplitDbName(ReadConfigDbName(u.configFile).value_or(std::string()));
    } catch (const std::exception& e) {
        u.readError = e.what();
        u.parts = DbNameParts();
    }
    u.fields = DeriveAutoFields(u.parts, u.workingFolder, firstArgument);
    return u;
}

} // namespace voriz
