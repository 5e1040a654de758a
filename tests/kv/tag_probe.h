#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>

// A file's metadata as exiftool reads it, for tests that compare outputs with their sources.
namespace tag_probe {

// Every tag as `exiftool -a -G1 -n` reads it, keyed "Group:Name", each value as compact JSON
// (a list stays a list, a line break stays a line break). The file system's, the file's own
// and the derived tags (System, File, ExifTool, Composite) are left out.
inline std::map<QString, QString> grouped_tags(const QString& path) {
    QProcess tool;
    tool.start("exiftool", {"-j", "-a", "-G1", "-n", "--", path});
    tool.waitForFinished(60000);
    const QJsonObject all =
        QJsonDocument::fromJson(tool.readAllStandardOutput()).array().first().toObject();
    static const QStringList left_out = {"System", "File", "ExifTool", "Composite"};
    std::map<QString, QString> tags;
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it.key() == "SourceFile" || left_out.contains(it.key().section(':', 0, 0))) continue;
        const QByteArray value =
            QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact);
        tags[it.key()] = QString::fromUtf8(value.mid(1, value.size() - 2));
    }
    return tags;
}

// The warnings of `exiftool -validate`.
inline QStringList validation_warnings(const QString& path) {
    QProcess tool;
    tool.start("exiftool", {"-a", "-validate", "-warning", "-s3", "--", path});
    tool.waitForFinished(60000);
    QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split('\n');
    lines.removeAll(QString());
    if (!lines.isEmpty()) lines.removeFirst();  // the summary
    return lines;
}

// The warnings of `exiftool -validate` on output that source does not draw.
inline QStringList new_warnings(const QString& source, const QString& output) {
    const QStringList known = validation_warnings(source);
    QStringList added;
    for (const QString& warning : validation_warnings(output))
        if (!known.contains(warning)) added << warning;
    return added;
}

// exiftool arguments that give a photo the tags editors leave in it: one name in several groups
// (Saturation, Orientation, Make), lists, a language alternative, rationals, Flash, line breaks,
// an empty value, IPTC, GPS and a JFIF resolution in inches; and the look of a raw converter,
// which the tag filter keeps out of every output.
inline QStringList photo_tag_arguments() {
    return {"-n",
            "-IFD0:Make=Canon",
            "-IFD0:Model=Canon EOS 5D Mark IV",
            "-IFD0:Artist=Ann Example",
            "-IFD0:Orientation=6",
            "-IFD0:ImageDescription=Frame 7\nsecond line",
            "-ExifIFD:Flash=9",
            "-ExifIFD:MaxApertureValue=4.97",
            "-ExifIFD:ExposureCompensation=-0.33",
            "-ExifIFD:FocalPlaneXResolution=3648.12",
            "-ExifIFD:FocalPlaneResolutionUnit=3",
            "-ExifIFD:Saturation=0",
            "-ExifIFD:UserComment^=",
            "-GPS:GPSLatitude=48.137",
            "-GPS:GPSLatitudeRef=N",
            "-GPS:GPSAltitude=512.3",
            "-JFIF:ResolutionUnit=1",
            "-JFIF:XResolution=240",
            "-JFIF:YResolution=240",
            "-IPTC:Keywords=Close-up",
            "-IPTC:Keywords=Colors",
            "-IPTC:Caption-Abstract=Frame 7\nsecond line",
            "-XMP-dc:Subject=Close-up",
            "-XMP-dc:Subject=Colors",
            "-XMP-dc:Subject=Kite, red",
            "-XMP-dc:Title=Photo",
            "-XMP-dc:Title-de=Foto",
            "-XMP-dc:Description=Taken at noon.\nEdited twice.",
            "-XMP-crs:Saturation=-19",
            "-XMP-crs:WhiteBalance=As Shot",
            "-XMP-crs:LookName=Vivid",
            "-XMP-tiff:Orientation=6",
            "-XMP-tiff:Make=Canon",
            "-XMP-exif:DateTimeOriginal=2024:06:07 10:15:30"};
}

}  // namespace tag_probe
