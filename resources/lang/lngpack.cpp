// Build step: joins the UTF-8 section files of one language into the shipped language file
// (Windows-1250, CR LF, sections separated by an empty line) and refuses characters the code
// page lacks or values that are not quoted strings.

#include <LanguageFile.h>
#include <Windows1250.h>

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>

using zalvo::LanguageFile;
using zalvo::Windows1250;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lngpack OUTPUT SECTION-FILE...\n");
        return 2;
    }
    QStringList sections;
    for (int i = 2; i < argc; ++i) {
        QFile in(QString::fromLocal8Bit(argv[i]));
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "lngpack: cannot read %s\n", argv[i]);
            return 1;
        }
        QStringList lines;
        int lineNumber = 0;
        for (QString line : QString::fromUtf8(in.readAll()).split(u'\n')) {
            ++lineNumber;
            if (line.endsWith(u'\r'))
                line.chop(1);
            if (line.trimmed().isEmpty())
                continue;
            if (!Windows1250::canEncode(line)) {
                std::fprintf(stderr, "%s:%d: character outside Windows-1250\n", argv[i],
                             lineNumber);
                return 1;
            }
            const qsizetype eq = line.indexOf(u'=');
            if (!line.startsWith(u'[') &&
                (eq <= 0 || !(line.mid(eq + 1).startsWith(u'"') || line.mid(eq + 1).startsWith(u'#')))) {
                std::fprintf(stderr, "%s:%d: value is not a quoted string\n", argv[i], lineNumber);
                return 1;
            }
            lines << line;
        }
        sections << lines.join(QStringLiteral("\r\n"));
    }
    QSaveFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "lngpack: cannot write %s\n", argv[1]);
        return 1;
    }
    out.write(Windows1250::encode(sections.join(QStringLiteral("\r\n\r\n")) + QStringLiteral("\r\n")));
    return out.commit() ? 0 : 1;
}
