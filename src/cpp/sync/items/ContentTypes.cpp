/*
 * Maps file extensions to MIME types through a map that is built once from a table of rows. A file
 * name is cut at its last dot and the rest, dot included, goes to the extension lookup, which
 * drops the dot, lowers ASCII letters and searches the map. Input without a match gets one default
 * type, so callers never receive an empty string. The map is not changed after it is built, so
 * later lookups only read it.
 */
#include "sync/items/ContentTypes.h"

#include <map>

namespace Nembrik {

namespace {

const char *const kDefaultContentType = "application/octet-stream";

// One type with the extensions that lead to it. Extensions must be written in lower case and
// without a dot, because the lookup key is brought to that form before the search and a row
// spelled otherwise would never match.
struct TypeRow
{
    const char *type;
    const char *extensions; // separated by single spaces
};

const std::map<std::string, std::string> &contentTypeTable()
{
    // The lambda runs on the first call only, and the language makes other threads wait for it to
    // finish. It turns the rows, grouped by type, into a map keyed by single extension.
    static const std::map<std::string, std::string> table = [] {
        static const TypeRow rows[] = {
        {"image/cis-cod", "cod"},
        {"image/gif", "gif"},
        {"image/ief", "ief"},
        {"image/jpeg", "jpe jpeg jpg"},
        {"image/png", "png"},
        {"image/pipeg", "jfif"},
        {"image/svg+xml", "svg"},
        {"image/tiff", "tif tiff"},
        {"image/x-cmu-raster", "ras"},
        {"image/x-cmx", "cmx"},
        {"image/x-icon", "ico"},
        {"image/x-portable-anymap", "pnm"},
        {"image/x-portable-bitmap", "pbm"},
        {"image/x-portable-graymap", "pgm"},
        {"image/x-portable-pixmap", "ppm"},
        {"image/x-rgb", "rgb"},
        {"image/x-xbitmap", "xbm"},
        {"image/x-xpixmap", "xpm"},
        {"image/x-xwindowdump", "xwd"},
        {"image/heic", "heic"},
        {"video/mpeg", "mp2 mpa mpe mpeg mpg mpv2"},
        {"video/quicktime", "mov qt"},
        {"video/x-la-asf", "lsf lsx"},
        {"video/x-ms-asf", "asf asr asx"},
        {"video/x-msvideo", "avi"},
        {"video/x-sgi-movie", "movie"},
        {"video/x-dv", "dif dv"},
        {"video/vnd.mpegurl", "m4u mxu"},
        {"video/x-m4v", "m4v"},
        {"video/mp4", "mp4"},
        {"video/3gpp2", "3g2"},
        {"video/3gpp", "3gp 3gpp"},
        {"application/x-shockwave-flash", "swf"},
        {"video/x-flv", "flv"},
        {"video/x-matroska", "mkv"},
        {"application/andrew-inset", "ez"},
        {"application/annodex", "anx"},
        {"application/java-archive", "jar"},
        {"application/msword", "doc docx"},
        {"application/mxf", "mxf"},
        {"application/oda", "oda"},
        {"application/ogg", "ogx"},
        {"application/pdf", "pdf"},
        {"application/pgp-signature", "pgp"},
        {"application/postscript", "ps eps"},
        {"application/rar", "rar"},
        {"application/rdf+xml", "rdf"},
        {"application/rss+xml", "rss"},
        {"application/rtf", "rtf"},
        {"application/xhtml+xml", "xhtml xht"},
        {"application/xml", "xml xsl xsd"},
        {"application/zip", "zip"},
        {"application/vnd.android.package-archive", "apk"},
        {"application/vnd.cinderella", "cdy"},
        {"application/vnd.google-earth.kml+xml", "kml"},
        {"application/vnd.google-earth.kmz", "kmz"},
        {"application/vnd.ms-excel", "xls xlb xlt ods ots sxc stc xlw xlsx xlsm xlts"},
        {"application/vnd.ms-powerpoint", "ppt pps pot pptx pptm potx potm ppsx odp sxi"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.template", "xltx"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.template", "dotx"},
        {"application/vnd.symbian.install", "sis"},
        {"application/vnd.visio", "vsd"},
        {"application/vnd.wap.wbxml", "wbxml"},
        {"application/x-7z-compressed", "7z"},
        {"application/x-abiword", "abw"},
        {"application/x-apple-diskimage", "dmg"},
        {"application/x-bcpio", "bcpio"},
        {"application/x-bittorrent", "torrent"},
        {"application/x-debian-package", "deb udeb"},
        {"application/x-iso9660-image", "iso"},
        {"application/x-latex", "latex"},
        {"application/x-ms-wmd", "wmd"},
        {"application/x-ms-wmz", "wmz"},
        {"application/x-msdos-program", "com exe bat dll"},
        {"application/x-msi", "msi"},
        {"application/x-redhat-package-manager", "rpm"},
        {"application/x-sh", "sh"},
        {"application/x-shar", "shar"},
        {"application/x-tar", "tar tgz"},
        {"application/x-texinfo", "texinfo yexi"},
        {"audio/mpegurl", "m3u"},
        {"audio/ogg", "ogg oga spx"},
        {"text/css", "css"},
        {"text/csv", "csv"},
        {"text/html", "html htm shtml"},
        {"text/plain", "txt text brf"},
        {"text/richtext", "rtx"},
        {"text/x-c++hdr", "h++ hpp hxx hh"},
        {"text/x-c++src", "c++ cpp cxx cc"},
        {"text/x-chdr", "h"},
        {"text/x-diff", "diff patch"},
        {"text/x-java", "java"},
        {"x-epoc/x-sisx-app", "sisx"},
        {"audio/mp3", "mp3"},
        {"audio/m4a", "m4a"},
        {"audio/aac", "aac"},
        };
        std::map<std::string, std::string> map;
        for (const TypeRow &row : rows) {
            const std::string extensions(row.extensions);
            std::size_t start = 0;
            while (start < extensions.size()) {
                // For "tif tiff" the first round finds the space at 3 and adds "tif". The second
                // starts at 4, finds no space, takes the size 8 as the end and adds "tiff". Start
                // then becomes 9 and the loop ends.
                std::size_t end = extensions.find(' ', start);
                if (end == std::string::npos)
                    end = extensions.size();
                // An existing key is not overwritten by emplace, so an extension listed in two
                // rows would keep the type of the earlier one.
                map.emplace(extensions.substr(start, end - start), row.type);
                start = end + 1;
            }
        }
        return map;
    }();
    return table;
}

} // namespace

std::string getContentTypeForFile(const std::string &fileName)
{
    // "photo.JPG" passes on ".JPG" and gets "image/jpeg", while "archive.tar.gz" passes on only
    // ".gz". A name without a dot passes on an empty string, which yields the default. If the last
    // dot is in a directory, as in "a.b/readme", the key becomes "b/readme" and misses the table.
    const std::size_t dot = fileName.rfind('.');
    return getContentTypeForExtension(dot == std::string::npos ? std::string()
                                                               : fileName.substr(dot));
}

std::string getContentTypeForExtension(const std::string &extension)
{
    if (extension.empty())
        return kDefaultContentType;
    std::string key = extension;
    const std::size_t dot = key.find('.');
    if (dot != std::string::npos) {
        // Only the first dot is looked at: "tar.gz" has it at 3 and ends here. ".tar.gz" goes on
        // as "tar.gz" and gets the same default because no row contains a dot.
        if (dot != 0)
            return kDefaultContentType;
        // A lone "." keeps its dot, so the key is not empty; it matches no row and gets the
        // default.
        if (key.size() > 1)
            key.erase(0, 1);
    }
    // ASCII only: the process locale must not change which extensions match.
    for (char &c : key) {
        // Digits, "+" and the bytes of non-ASCII characters stay as they are, so "C++" becomes
        // "c++" and "7Z" becomes "7z".
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    const auto &table = contentTypeTable();
    const auto it = table.find(key);
    return it == table.end() ? std::string(kDefaultContentType) : it->second;
}

} // namespace Nembrik
