// store_kill_harness: proves that a reading or a setting, once the store has said it
// is written, survives the program being killed at any moment.
//
// A child process changes the file in a loop through the program's own store
// (appends, modifications and removals of readings, or settings through
// WriteSetting) and tells the parent over a pipe what it is about to do and, once
// the store returns, that it is done. The parent kills it with SIGKILL at random
// moments, then checks the file: it parses, holds every acknowledged change (the one
// in flight may or may not be there, whole), and the temporary files the kill left
// are gone after the next start's first write. A full-disk run fills a small tmpfs
// (or, without the right to mount one, lowers RLIMIT_FSIZE) and checks that a write
// then fails with the system's message and leaves the file as it was.
//
//   store_kill_harness --target series|settings [--kills N] [--ops N] [--seed N] [--dir DIR]
//   store_kill_harness --full-disk [--dir DIR]   on a tmpfs where it may mount one, then with RLIMIT_FSIZE
//   store_kill_harness --quick      both targets briefly and the full-disk run (ctest)
#include "accounts/Settings.h"
#include "platform/Dialogs.h"
#include "platform/GbkText.h"
#include "readings/ReadingStore.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace radirivo;

namespace {

// ---------------------------------------------------------------- common pieces

// Records what the store would show the user.
class RecordingDialogs : public Dialogs {
public:
    void message(const QString &text, const QString &, Icon) override { messages.append(text); }
    bool question(const QString &, const QString &, DefaultButton) override { return true; }
    bool yesNo(const QString &, const QString &, Icon) override { return true; }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &) override {
        return std::nullopt;
    }
    QStringList messages;
};

std::string str(const QString &s) {
    return s.toStdString();
}

[[noreturn]] void die(const std::string &why) {
    std::fprintf(stderr, "store_kill_harness: %s\n", why.c_str());
    std::exit(2);
}

QStringList folderEntries(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                               QDir::Name);
}

// One line to the parent; a write of less than PIPE_BUF bytes is never split, even by SIGKILL.
void tell(int fd, const QString &line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    if (bytes.size() >= PIPE_BUF)
        die("line too long for one pipe write");
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        _exit(3);
}

// An operation as the child announces it: a verb and its fields, separated by tabs.
struct Op {
    QStringList fields;
    QString verb() const { return fields.value(0); }
    QString line() const { return fields.join(QLatin1Char('\t')); }
    static Op parse(const QString &line) { return {line.split(QLatin1Char('\t'))}; }
};

// ---------------------------------------------------------------- the two targets

// What the harness needs of a target: the child's next change, the parent's model of
// the file, and the check of a file against that model.
class Target {
public:
    virtual ~Target() = default;
    virtual QString fileName() const = 0;
    virtual void createFile(const QString &dir) = 0;
    // Child: chooses the next change from the file as it is now, and makes it.
    virtual Op choose(std::mt19937 &rng, int seq) = 0;
    virtual bool perform(const Op &op) = 0;
    // Parent: the model, the model with one more change, and what the file holds
    // (nothing, with why, when it does not parse).
    virtual void apply(const Op &op) = 0;
    virtual std::optional<QString> read(QString *why) const = 0;
    virtual QString model() const = 0;
    virtual QString modelWith(const Op &op) const = 0;
    virtual void resetModel(const QString &fileState) = 0;
    RecordingDialogs dialogs;
};

class SeriesTarget : public Target {
public:
    explicit SeriesTarget(const QString &dir) : dir_(dir), store_(dialogs, dir) {}

    QString fileName() const override { return seriesFileName(SeriesKind::Fasting); }
    void createFile(const QString &dir) override {
        QString error;
        if (!writeFileAtomically(dir + QLatin1Char('/') + fileName(), toGbk(seriesHeader()), &error))
            die(str(error));
    }

    Op choose(std::mt19937 &rng, int seq) override {
        const GridRows rows = store_.loadRows(SeriesKind::Fasting);
        const int n = rows.readingCount();
        const int dice = int(rng() % 100);
        // Unique values, so a reading cut short or a change applied twice shows.
        const QString value = seq % 11 == 0 ? QStringLiteral("%1偏高").arg(seq)
                                            : QStringLiteral("%1.%2").arg(3 + int(rng() % 9)).arg(seq);
        const QString date = QStringLiteral("20%1-%2-%3")
                                 .arg(20 + int(rng() % 10))
                                 .arg(1 + int(rng() % 12), 2, 10, QLatin1Char('0'))
                                 .arg(1 + int(rng() % 28), 2, 10, QLatin1Char('0'));
        if (n == 0 || (n < 150 && dice < 50) || dice < 20)
            return {{QStringLiteral("append"), date, value}};
        const int at = 1 + int(rng() % unsigned(n));
        if (dice < 70)
            return {{QStringLiteral("replace"), QString::number(at), date, value}};
        return {{QStringLiteral("remove"), QString::number(at), rows.rows[at][1], rows.rows[at][2]}};
    }
    bool perform(const Op &op) override {
        const QStringList &f = op.fields;
        if (op.verb() == QLatin1String("append"))
            return store_.AppendReading(SeriesKind::Fasting, f[1], f[2]);
        if (op.verb() == QLatin1String("replace"))
            return store_.ReplaceReadingAt(SeriesKind::Fasting, f[1].toInt(), f[2], f[3]);
        return store_.RemoveReadingAt(SeriesKind::Fasting, f[1].toInt(), f[2], f[3]) ==
               ReadingStore::RemoveResult::Removed;
    }

    void apply(const Op &op) override { readings_ = applied(readings_, op); }
    std::optional<QString> read(QString *why) const override {
        QByteArray bytes;
        if (!readFileBytes(dir_ + QLatin1Char('/') + fileName(), &bytes, why))
            return std::nullopt;
        const QString text = fromGbk(bytes);
        if (!text.startsWith(seriesHeader())) {
            *why = QStringLiteral("the header is gone");
            return std::nullopt;
        }
        GridRows rows;
        if (const int bad = parseToRowsAt(text, rows)) {
            *why = QStringLiteral("record %1 has no ';'").arg(bad);
            return std::nullopt;
        }
        static const QRegularExpression date(QStringLiteral("^20[2-9][0-9]-[01][0-9]-[0-3][0-9]$"));
        static const QRegularExpression value(QStringLiteral("^([0-9]+\\.[0-9]+|[0-9]+偏高)$"));
        QStringList readings;
        for (int i = 1; i < rows.rows.size(); ++i) {
            if (!date.match(rows.rows[i][1]).hasMatch() || !value.match(rows.rows[i][2]).hasMatch()) {
                *why = QStringLiteral("half a record: %1;%2").arg(rows.rows[i][1], rows.rows[i][2]);
                return std::nullopt;
            }
            readings.append(rows.rows[i][1] + QLatin1Char(';') + rows.rows[i][2]);
        }
        return readings.join(QLatin1Char('|'));
    }
    QString model() const override { return readings_.join(QLatin1Char('|')); }
    QString modelWith(const Op &op) const override { return applied(readings_, op).join(QLatin1Char('|')); }
    void resetModel(const QString &fileState) override {
        readings_ = fileState.isEmpty() ? QStringList() : fileState.split(QLatin1Char('|'));
    }

private:
    static QStringList applied(QStringList readings, const Op &op) {
        const QStringList &f = op.fields;
        if (op.verb() == QLatin1String("append"))
            readings.append(f[1] + QLatin1Char(';') + f[2]);
        else if (op.verb() == QLatin1String("replace"))
            readings[f[1].toInt() - 1] = f[2] + QLatin1Char(';') + f[3];
        else
            readings.removeAt(f[1].toInt() - 1);
        return readings;
    }
    QString dir_;
    ReadingStore store_;
    QStringList readings_;
};

class SettingsTarget : public Target {
public:
    explicit SettingsTarget(const QString &dir) : path_(dir + QStringLiteral("/config.ini")) {
        ConfigFilePath = path_;
        keys_ = {{"main", "User"},
                 {"main", "PassWord"},
                 {"version", "ver"},
                 {"version", "ver1"},
                 {"version", "Nav"}};
        for (int n = 0; n < 8; ++n) {
            keys_.append({QStringLiteral("logo"), QStringLiteral("ADnum_%1").arg(n)});
            keys_.append({QStringLiteral("logo"), QStringLiteral("ADurl_%1").arg(n)});
        }
    }

    QString fileName() const override { return QStringLiteral("config.ini"); }
    void createFile(const QString &) override {
        QString error;
        if (!writeFileAtomically(path_, "[version]\r\nver=1.0.0\r\n", &error))
            die(str(error));
        values_ = {{QStringLiteral("version\tver"), QStringLiteral("1.0.0")}};
    }

    Op choose(std::mt19937 &rng, int seq) override {
        const auto &[section, key] = keys_[int(rng() % unsigned(keys_.size()))];
        const QString value = seq % 7 == 0
                                  ? QStringLiteral("用户%1").arg(seq)
                                  : QStringLiteral("v%1-%2").arg(seq).arg(QString(int(rng() % 60), 'x'));
        return {{QStringLiteral("set"), section, key, value}};
    }
    bool perform(const Op &op) override { return WriteSetting(op.fields[1], op.fields[2], op.fields[3]); }

    void apply(const Op &op) override { values_ = applied(values_, op); }
    std::optional<QString> read(QString *why) const override {
        QByteArray bytes;
        if (!readFileBytes(path_, &bytes, why))
            return std::nullopt;
        // Every line whole: a section, a key with its value, or nothing.
        static const QRegularExpression line(QStringLiteral("^(\\[[a-z]+\\]|[A-Za-z0-9_]+=.*|)$"));
        const QStringList lines = fromGbk(bytes).split(QStringLiteral("\r\n"));
        for (const QString &l : lines) {
            if (!line.match(l).hasMatch()) {
                *why = QStringLiteral("a broken line: ") + l;
                return std::nullopt;
            }
        }
        if (!bytes.endsWith("\r\n")) {
            *why = QStringLiteral("the last line is cut short");
            return std::nullopt;
        }
        std::map<QString, QString> found;
        for (const auto &[section, key] : keys_) {
            const QString v = readProfileString(path_, section, key, QStringLiteral("<none>"));
            if (v != QLatin1String("<none>"))
                found[section + QLatin1Char('\t') + key] = v;
        }
        return flatten(found);
    }
    QString model() const override { return flatten(values_); }
    QString modelWith(const Op &op) const override { return flatten(applied(values_, op)); }
    void resetModel(const QString &fileState) override {
        values_.clear();
        for (const QString &entry : fileState.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = entry.split(QLatin1Char('\t'));
            values_[f[0] + QLatin1Char('\t') + f[1]] = f[2];
        }
    }

private:
    static std::map<QString, QString> applied(std::map<QString, QString> values, const Op &op) {
        values[op.fields[1].toLower() + QLatin1Char('\t') + op.fields[2]] = op.fields[3];
        return values;
    }
    static QString flatten(const std::map<QString, QString> &values) {
        QString out;
        for (const auto &[k, v] : values)
            out += k + QLatin1Char('\t') + v + QLatin1Char('\n');
        return out;
    }
    QString path_;
    QList<std::pair<QString, QString>> keys_;
    std::map<QString, QString> values_;
};

std::unique_ptr<Target> makeTarget(const std::string &name, const QString &dir) {
    if (name == "series")
        return std::make_unique<SeriesTarget>(dir);
    if (name == "settings")
        return std::make_unique<SettingsTarget>(dir);
    die("unknown target " + name);
}

// ---------------------------------------------------------------- the kill run

// The child: changes the file until it is killed, announcing each change ("B") and
// acknowledging it once the store has returned ("A").
[[noreturn]] void runChild(Target &target, int out, unsigned seed, int firstSeq) {
    std::mt19937 rng(seed);
    for (int seq = firstSeq;; ++seq) {
        const Op op = target.choose(rng, seq);
        tell(out, QStringLiteral("B\t") + op.line());
        if (!target.perform(op)) {
            tell(out, QStringLiteral("F\t") + target.dialogs.messages.join(QLatin1Char(' ')));
            _exit(1);
        }
        tell(out, QStringLiteral("A"));
    }
}

struct KillFigures {
    int kills = 0;
    long acknowledged = 0;
    long lost = 0;           // acknowledged changes the file did not hold
    int inFlightKept = 0;    // kills after which the change in flight was already whole in the file
    int leftoversSeen = 0;   // temporary files a kill left behind
    int leftoversStayed = 0; // of those, still there after the next start's first write
    int brokenFiles = 0;     // files that did not parse
};

KillFigures runKills(const std::string &targetName, const QString &dir, int killsWanted, long opsWanted,
                     unsigned seed) {
    std::unique_ptr<Target> target = makeTarget(targetName, dir);
    target->createFile(dir);
    if (targetName == "series")
        target->resetModel({});
    std::mt19937 rng(seed);
    KillFigures fig;
    const double opsPerKill = std::max(1.0, double(opsWanted) / killsWanted);
    double meanOpMicros = 2000;
    int seq = 0;

    while (fig.kills < killsWanted || fig.acknowledged < opsWanted) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            die("pipe");
        QStringList leftoversBefore = folderEntries(dir);
        leftoversBefore.removeAll(target->fileName());
        const unsigned childSeed = unsigned(rng());
        const pid_t pid = ::fork();
        if (pid < 0)
            die("fork");
        if (pid == 0) {
            ::close(pipeFds[0]);
            runChild(*target, pipeFds[1], childSeed, seq);
        }
        ::close(pipeFds[1]);
        FILE *in = ::fdopen(pipeFds[0], "r");
        const long ackTarget = 1 + long(rng() % unsigned(2 * opsPerKill));
        long acked = 0;
        std::optional<Op> inFlight;
        bool killed = false;
        auto started = std::chrono::steady_clock::now();
        char buf[PIPE_BUF + 1];
        while (std::fgets(buf, sizeof buf, in)) {
            const QString line = QString::fromUtf8(buf).chopped(1);
            if (line.startsWith(QLatin1String("B\t"))) {
                inFlight = Op::parse(line.mid(2));
                ++seq;
                continue;
            }
            if (line.startsWith(QLatin1String("F\t")))
                die("the store refused a change: " + str(line.mid(2)));
            // "A": the change in flight is acknowledged.
            target->apply(*inFlight);
            inFlight.reset();
            ++fig.acknowledged;
            if (++acked == 1) {
                // The first write after a start has swept what the last kill left.
                const QStringList now = folderEntries(dir);
                for (const QString &old : leftoversBefore)
                    fig.leftoversStayed += now.contains(old) ? 1 : 0;
            }
            if (killed || acked < ackTarget)
                continue;
            const auto elapsed = std::chrono::steady_clock::now() - started;
            meanOpMicros = std::chrono::duration<double, std::micro>(elapsed).count() / double(acked);
            // A random moment within the next change or two: inside a write, a flush,
            // a rename, or between changes.
            ::usleep(useconds_t(std::uniform_real_distribution<double>(0, 1.5 * meanOpMicros)(rng)));
            ::kill(pid, SIGKILL);
            killed = true; // read on: acknowledgements already in the pipe count
        }
        std::fclose(in);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!killed || !WIFSIGNALED(status))
            die("the child ended by itself");
        ++fig.kills;

        QString why;
        const auto state = target->read(&why);
        if (!state) {
            ++fig.brokenFiles;
            die("after kill " + std::to_string(fig.kills) + " the file does not parse: " + str(why));
        }
        if (*state == target->model()) {
            // The change in flight did not reach the file, or there was none.
        } else if (inFlight && *state == target->modelWith(*inFlight)) {
            target->apply(*inFlight);
            ++fig.inFlightKept;
        } else {
            ++fig.lost;
            std::fprintf(stderr,
                         "after kill %d the file lost acknowledged changes\n  model: %s\n  file:  %s\n",
                         fig.kills, str(target->model()).c_str(), str(*state).c_str());
            target->resetModel(*state);
        }
        QStringList leftovers = folderEntries(dir);
        leftovers.removeAll(target->fileName());
        fig.leftoversSeen += int(leftovers.size());
    }

    // A last start that writes once and ends normally leaves the file alone in its folder.
    std::unique_ptr<Target> last = makeTarget(targetName, dir);
    std::mt19937 lastRng(seed);
    if (!last->perform(last->choose(lastRng, seq)))
        die("the last write failed: " + str(last->dialogs.messages.join(QLatin1Char(' '))));
    if (folderEntries(dir) != QStringList{target->fileName()})
        die("left in the folder at the end: " + str(folderEntries(dir).join(QLatin1Char(' '))));
    return fig;
}

bool reportKills(const std::string &targetName, const KillFigures &f, double seconds) {
    std::printf(
        "%s: %d kills survived, %ld changes acknowledged, %ld lost; %d kills came after the change "
        "in flight was whole; %d temporary files left by kills, %d of them still there after the next "
        "start's first write; %d files that did not parse (%.1f s)\n",
        targetName.c_str(), f.kills, f.acknowledged, f.lost, f.inFlightKept, f.leftoversSeen,
        f.leftoversStayed, f.brokenFiles, seconds);
    return f.lost == 0 && f.leftoversStayed == 0 && f.brokenFiles == 0;
}

// ---------------------------------------------------------------- the full disk

// A folder whose file system is full on demand: a small tmpfs, or without the right
// to mount, a file-size limit that makes every write past it fail.
class FullDisk {
public:
    FullDisk(const QString &dir, bool mayMount) : dir_(dir) {
        mounted_ = mayMount && ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs",
                                       MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
        std::signal(SIGXFSZ, SIG_IGN); // the limit then fails the write with EFBIG
    }
    ~FullDisk() {
        if (mounted_)
            ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

    // Leaves room for about `room` more bytes (whole pages on tmpfs).
    void fill(qint64 room) {
        if (!mounted_) {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &saved_);
            limit = saved_;
            limit.rlim_cur = rlim_t(room);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            limited_ = true;
            return;
        }
        const QByteArray name = QFile::encodeName(dir_ + QStringLiteral("/filler"));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        off_t size = 0;
        for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;)
            size += n;
        if (::ftruncate(fd, std::max<off_t>(0, size - off_t(room))) != 0)
            die("cannot make room on the full disk");
        ::close(fd);
    }
    void free() {
        if (limited_)
            ::setrlimit(RLIMIT_FSIZE, &saved_);
        limited_ = false;
        QFile::remove(dir_ + QStringLiteral("/filler"));
    }

private:
    QString dir_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit saved_{};
};

bool runFullDisk(const QString &dir, bool mayMount) {
    FullDisk disk(dir, mayMount);
    const QString expected = QString::fromLocal8Bit(std::strerror(disk.mounted() ? ENOSPC : EFBIG));
    std::printf("full disk: %s\n", disk.mounted() ? "a 256 KiB tmpfs"
                                   : mayMount     ? "no tmpfs (not allowed to mount), RLIMIT_FSIZE instead"
                                                  : "RLIMIT_FSIZE");
    bool ok = true;
    auto check = [&](const char *what, bool condition) {
        std::printf("  %-70s %s\n", what, condition ? "ok" : "FAILED");
        ok = ok && condition;
    };
    const auto onlyFiles = [&](const QStringList &names) {
        QStringList entries = folderEntries(dir);
        entries.removeAll(QStringLiteral("filler"));
        return entries == names;
    };

    // Both files larger than the room left, so a write can also fail halfway.
    RecordingDialogs dialogs;
    ReadingStore store(dialogs, dir);
    QString text = seriesHeader();
    for (int i = 0; i < 700; ++i)
        text += QStringLiteral("||2024-03-%1;%2.%3")
                    .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                    .arg(4 + i % 5)
                    .arg(i);
    ConfigFilePath = dir + QStringLiteral("/config.ini");
    QString config = QStringLiteral("[version]\r\nver=1.0.0\r\n[main]\r\nUser=张三\r\n[logo]\r\n");
    for (int i = 0; i < 500; ++i)
        config += QStringLiteral("ADurl_%1=http://example.com/%1\r\n").arg(i);
    QString error;
    if (!writeFileAtomically(store.seriesPath(SeriesKind::Fasting), toGbk(text), &error) ||
        !writeFileAtomically(ConfigFilePath, toGbk(config), &error))
        die(str(error));
    QByteArray seriesBefore, configBefore;
    readFileBytes(store.seriesPath(SeriesKind::Fasting), &seriesBefore, &error);
    readFileBytes(ConfigFilePath, &configBefore, &error);

    for (const qint64 room : {qint64(0), qint64(8192)}) {
        std::printf(" with %lld bytes of room:\n", room);
        disk.fill(room);
        dialogs.messages.clear();
        const bool appended =
            store.AppendReading(SeriesKind::Fasting, QStringLiteral("2024-04-01"), QStringLiteral("5.5"));
        QByteArray now;
        readFileBytes(store.seriesPath(SeriesKind::Fasting), &now, &error);
        check("an append fails", !appended);
        check("the user is told the system's reason",
              dialogs.messages.size() == 1 && dialogs.messages.value(0).contains(expected) &&
                  dialogs.messages.value(0).contains(QLatin1String("BeforEate.txt")));
        if (!dialogs.messages.isEmpty())
            std::printf("    message: %s\n", str(dialogs.messages.join(QLatin1Char(' '))).c_str());
        check("the series file keeps its previous content", now == seriesBefore);
        const bool written =
            WriteSetting(QStringLiteral("main"), QStringLiteral("User"), QStringLiteral("李四"));
        readFileBytes(ConfigFilePath, &now, &error);
        check("WriteSetting fails", !written);
        check("config.ini keeps its previous content", now == configBefore);
        check("no temporary file is left",
              onlyFiles({QStringLiteral("BeforEate.txt"), QStringLiteral("config.ini")}));
        disk.free();
    }
    std::printf(" with room again:\n");
    check("an append succeeds",
          store.AppendReading(SeriesKind::Fasting, QStringLiteral("2024-04-01"), QStringLiteral("5.5")));
    check("WriteSetting succeeds",
          WriteSetting(QStringLiteral("main"), QStringLiteral("User"), QStringLiteral("李四")) &&
              ReadSetting(QStringLiteral("MAIN"), QStringLiteral("User"), {}) == QStringLiteral("李四"));
    return ok;
}

struct Options {
    std::string target = "series";
    int kills = 200;
    long ops = 10000;
    unsigned seed = 1;
    QString dir;
    bool fullDisk = false;
    bool quick = false;
};

Options parseOptions(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                die(a + " needs a value");
            return argv[++i];
        };
        if (a == "--target")
            o.target = value();
        else if (a == "--kills")
            o.kills = std::stoi(value());
        else if (a == "--ops")
            o.ops = std::stol(value());
        else if (a == "--seed")
            o.seed = unsigned(std::stoul(value()));
        else if (a == "--dir")
            o.dir = QString::fromStdString(value());
        else if (a == "--full-disk")
            o.fullDisk = true;
        else if (a == "--quick")
            o.quick = true;
        else
            die("unknown argument " + a + " (see the head of tools/crashsafety/main.cpp)");
    }
    return o;
}

// A fresh folder for one run: inside --dir when given, else a temporary one.
class RunFolder {
public:
    explicit RunFolder(const QString &parent, const char *name) {
        if (parent.isEmpty()) {
            path_ = temp_.path();
            return;
        }
        path_ = parent + QLatin1Char('/') + QLatin1String(name);
        QDir(path_).removeRecursively();
        QDir().mkpath(path_);
    }
    const QString &path() const { return path_; }

private:
    QTemporaryDir temp_;
    QString path_;
};

} // namespace

int main(int argc, char **argv) {
    const Options o = parseOptions(argc, argv);
    bool ok = true;
    auto kills = [&](const std::string &target, int k, long n) {
        RunFolder folder(o.dir, target.c_str());
        const auto start = std::chrono::steady_clock::now();
        const KillFigures f = runKills(target, folder.path(), k, n, o.seed);
        ok = reportKills(target, f,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()) &&
             ok;
    };
    if (o.quick) {
        kills("series", 15, 300);
        kills("settings", 15, 300);
    } else if (!o.fullDisk) {
        kills(o.target, o.kills, o.ops);
    }
    if (o.quick || o.fullDisk) {
        for (const bool mayMount : {true, false}) {
            RunFolder folder(o.dir, "full-disk");
            ok = runFullDisk(folder.path(), mayMount) && ok;
        }
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
}
