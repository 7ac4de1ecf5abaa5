// Writes a device tree with large configuration files for the benchmark:
// N events (with trigger windows, card and server destinations and action
// slots), N recordings, N servers and N profiles, plus media.xml and the
// IR filter configuration. Usage: bench_gen N DIR
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// Goes in front of every document written here. It declares ISO-8859-1, so any text added to the
// templates below has to be in that encoding; the present text is plain ASCII.
const char kszDecl[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

// Creates pszPath with its parents by cutting a copy at each slash in turn: "out/etc/conf.d" makes
// "out", then "out/etc", and the call after the loop makes the full path. Returns -1 with errno
// still set by mkdir, which main's perror relies on.
int makeDirs(const char *pszPath)
{
    char sz[4096];
    snprintf(sz, sizeof(sz), "%s", pszPath);
    // Starts at the second character so that the leading slash of an absolute path is not cut,
    // which would leave an empty name for mkdir.
    for (char *p = sz + 1; *p != '\0'; p++) {
        if (*p != '/')
            continue;
        *p = '\0';
        // A directory that is already there is accepted, so the generator can run again over an
        // earlier tree, and both of main's paths can share parents.
        if (mkdir(sz, 0755) != 0 && errno != EEXIST)
            return -1;
        *p = '/';
    }
    return mkdir(sz, 0755) != 0 && errno != EEXIST ? -1 : 0;
}

// Opens DIR/pszName for writing and empties an older file of that name. The folder must exist by
// then, which is why main calls makeDirs first. A failure is reported here and gives NULL;
// otherwise the caller owns the stream and passes it to finish.
FILE *create(const char *pszDir, const char *pszName)
{
    char sz[4096];
    snprintf(sz, sizeof(sz), "%s/%s", pszDir, pszName);
    FILE *pf = fopen(sz, "w");
    if (pf == NULL)
        perror(sz);
    return pf;
}

// The writers ignore the results of their fprintf and fputs calls and depend on this one check:
// the stream's error flag stays set after a failed write.
int finish(FILE *pf)
{
    // Must be read before fclose, after which the stream may not be touched. fclose can fail as
    // well, since it flushes what is still buffered, so both results count.
    int bFailed = ferror(pf);
    return fclose(pf) != 0 || bFailed ? -1 : 0;
}

// The trigger kinds cycle so that every writer path is taken.
const char *const kapszTrigger[] = {"motion", "di", "seq", "volalarm"};

// Derives every field from i with different moduli, so the output is varied but the same on every
// run. For i = 9 the event is a disabled "di" rule with priority 0, weekday 10 (1 + 9 % 127),
// begin time 09:03 (63 % 60 = 3), end time 18:30 and delay 9. The weekday value stays within 1 to
// 127 and is never 0.
void writeEvent(FILE *pf, int i)
{
    const char *pszTrigger = kapszTrigger[i % 4];
    fprintf(pf,
            "    <i%d>\n"
            "      <name>Rule %d &amp; zone %d</name>\n"
            "      <enable>%d</enable>\n"
            "      <priority>%d</priority>\n"
            "      <weekday>%d</weekday>\n"
            "      <begintime>%02d:%02d</begintime>\n"
            "      <endtime>%s</endtime>\n"
            "      <delay>%d</delay>\n"
            "      <trigger>%s</trigger>\n",
            i, i, i % 16, i % 10 != 9, i % 3, 1 + i % 127, i % 24, (i * 7) % 60,
            i % 5 == 0 ? "24:00" : "18:30", i % 30, pszTrigger);
    // These branches follow the order of kapszTrigger: each one writes the fields for the trigger
    // name that the same i % 4 picked above. Reordering or extending the array means changing them
    // too.
    if (i % 4 == 0)
        fputs("      <mdwin>5</mdwin>\n      <mdwin0>3</mdwin0>\n"
              "      <exttriggerstatus>moving,still</exttriggerstatus>\n",
              pf);
    else if (i % 4 == 1)
        fputs("      <di>3</di>\n      <exttriggerstatus>high</exttriggerstatus>\n"
              "      <exttriggerstatus1>low,open</exttriggerstatus1>\n",
              pf);
    else if (i % 4 == 2)
        fputs("      <inter>1</inter>\n      <intersecond>30</intersecond>\n", pf);
    else
        fputs("      <valevel>1</valevel>\n      <valevel0>2</valevel0>\n"
              "      <triggerstatus>loud</triggerstatus>\n",
              pf);
    // The media numbers are 0 or 1, which exist as i0 and i1 in media.xml. For i = 9 the card
    // takes media 1 and folder event9, server slot i0 takes media 0, slot i2 is enabled because 9
    // is a multiple of 3, and the presets are 1 and 4. The ptz block is disabled as a whole while
    // its slots are enabled.
    fprintf(pf,
            "      <action>\n"
            "        <cf><enable>1</enable><media>%d</media><folder>event%d</folder></cf>\n"
            "        <server>\n"
            "          <i0><enable>1</enable><media>%d</media></i0>\n"
            "          <i2><enable>%d</enable><media>1</media></i2>\n"
            "        </server>\n"
            "        <notify><enable>1</enable><message>rule %d fired</message>"
            "<sync>1</sync></notify>\n"
            "        <ptz>\n"
            "          <enable>0</enable>\n"
            "          <i0><enable>1</enable><preset>%d</preset></i0>\n"
            "          <i1><enable>1</enable><preset>%d</preset></i1>\n"
            "        </ptz>\n"
            "        <output><enable>1</enable><level>%d</level></output>\n"
            "      </action>\n"
            "    </i%d>\n",
            i % 2, i, (i + 1) % 2, i % 3 == 0, i, i % 8, (i + 3) % 8, i % 2, i);
}

// With n = 0 the loop writes nothing and the file is still well-formed, with an empty event
// element. The other list writers behave the same way.
int writeEvents(const char *pszDir, int n)
{
    FILE *pf = create(pszDir, "etc/conf.d/event/event.xml");
    if (pf == NULL)
        return -1;
    fprintf(pf, "%s<root>\n  <event>\n", kszDecl);
    for (int i = 0; i < n; i++)
        writeEvent(pf, i);
    fputs("  </event>\n</root>\n", pf);
    return finish(pf);
}

// Does not depend on N: the list is fixed, and its numbering jumps from i4 to i101.
int writeMedia(const char *pszDir)
{
    FILE *pf = create(pszDir, "etc/conf.d/event/media.xml");
    if (pf == NULL)
        return -1;
    fprintf(pf,
            "%s<root>\n  <media>\n"
            "    <i0><name>Snapshot</name><type>snapshot</type>\n"
            "      <snapshot><source>0</source><prefix>snap_</prefix><datesuffix>1</datesuffix>"
            "<preevent>1</preevent><postevent>2</postevent></snapshot></i0>\n"
            "    <i1><name>Clip</name><type>videoclip</type>\n"
            "      <videoclip><source>1</source><prefix>clip_</prefix><datesuffix>0</datesuffix>"
            "<preevent>5</preevent><maxduration>20</maxduration><maxsize>2048</maxsize>"
            "</videoclip></i1>\n"
            "    <i2><name>Log</name><type>systemlog</type></i2>\n"
            "    <i3><name>Second clip</name><type>videoclip</type>\n"
            "      <videoclip><source>2</source><prefix>cam2_</prefix><preevent>3</preevent>"
            "<maxduration>10</maxduration><maxsize>1024</maxsize></videoclip></i3>\n"
            "    <i4><name>Message</name><type>recordmsg</type></i4>\n"
            "    <i101><name>Temperature</name><type>temperaturemsg</type></i101>\n"
            "  </media>\n</root>\n",
            kszDecl);
    return finish(pf);
}

// The end hour is the begin hour plus 8, modulo 24, so some recordings end at a smaller hour than
// they begin: i = 20 runs from 20:00 to 04:30. Every seventh entry, from 0 on, has the trigger
// networkfail instead of schedule.
int writeRecordings(const char *pszDir, int n)
{
    FILE *pf = create(pszDir, "etc/conf.d/event/recording.xml");
    if (pf == NULL)
        return -1;
    fprintf(pf, "%s<root>\n  <recording>\n", kszDecl);
    for (int i = 0; i < n; i++)
        fprintf(pf,
                "    <i%d>\n"
                "      <name>Recording %d</name>\n"
                "      <enable>%d</enable>\n"
                "      <priority>%d</priority>\n"
                "      <source>%d</source>\n"
                "      <weekday>%d</weekday>\n"
                "      <begintime>%02d:00</begintime>\n"
                "      <endtime>%02d:30</endtime>\n"
                "      <dest>cf</dest>\n"
                "      <cffolder>rec/%d</cffolder>\n"
                "      <trigger>%s</trigger>\n"
                "    </i%d>\n",
                i, i, i % 10 != 9, i % 3, i % 4, 1 + i % 127, i % 24, (i + 8) % 24, i,
                i % 7 == 0 ? "networkfail" : "schedule", i);
    fputs("  </recording>\n</root>\n", pf);
    return finish(pf);
}

// Even entries get a location with forward slashes and no credentials; odd ones get backslashes, a
// user, a password containing a quote and a workgroup. The type is ftp when i % 8 is 7, so ftp
// entries are always odd and still carry their values inside the ns element.
int writeServers(const char *pszDir, int n)
{
    FILE *pf = create(pszDir, "etc/conf.d/event/server.xml");
    if (pf == NULL)
        return -1;
    fprintf(pf, "%s<root>\n  <server>\n", kszDecl);
    for (int i = 0; i < n; i++) {
        fprintf(pf,
                "    <i%d>\n"
                "      <name>Share %d</name>\n"
                "      <type>%s</type>\n"
                "      <ns>\n",
                i, i, i % 8 == 7 ? "ftp" : "ns");
        if (i % 2 == 0)
            fprintf(pf, "        <location>//nas%d/public/cam%d</location>\n", i % 50, i);
        else
            fprintf(pf,
                    "        <location>\\\\files%d\\cameras\\site%d</location>\n"
                    "        <username>cam%d</username>\n"
                    "        <passwd>pa'ss%d</passwd>\n"
                    "        <workgroup>SITE%d</workgroup>\n",
                    i % 50, i, i, i, i % 9);
        fprintf(pf, "      </ns>\n    </i%d>\n", i);
    }
    fputs("  </server>\n</root>\n", pf);
    return finish(pf);
}

// Unlike the other lists, the entries are repeated profile elements without a number in the tag.
// For i = 16 the policy is "day" and the time runs from 16:00 to 01:15, as (16 + 9) % 24 is 1.
int writeProfiles(const char *pszDir, int n)
{
    static const char *const kapszPolicy[] = {"schedule", "day", "night"};
    FILE *pf = create(pszDir, "profile.xml");
    if (pf == NULL)
        return -1;
    fprintf(pf, "%s<root>\n  <profiles>\n", kszDecl);
    for (int i = 0; i < n; i++)
        fprintf(pf,
                "    <profile>\n"
                "      <name>profile_%d</name>\n"
                "      <i0>\n"
                "        <enable>%d</enable>\n"
                "        <policy>%s</policy>\n"
                "        <begintime>%02d:00</begintime>\n"
                "        <endtime>%02d:15</endtime>\n"
                "      </i0>\n"
                "    </profile>\n",
                i, i % 6 != 5, kapszPolicy[i % 3], i % 24, (i + 9) % 24);
    fputs("  </profiles>\n</root>\n", pf);
    return finish(pf);
}

// Fixed content, independent of N, placed in etc/conf.d itself and not in its event folder.
int writeDusk(const char *pszDir)
{
    FILE *pf = create(pszDir, "etc/conf.d/config_duskset.xml");
    if (pf == NULL)
        return -1;
    fprintf(pf,
            "%s<root>\n  <dusksetting>\n    <mode>3</mode>\n"
            "    <daymodebegintime>06:30</daymodebegintime>\n"
            "    <daymodeendtime>18:45</daymodeendtime>\n  </dusksetting>\n</root>\n",
            kszDecl);
    return finish(pf);
}

}  // namespace

int main(int argc, char **argv)
{
    char *pszEnd = NULL;
    // With a wrong argument count pszEnd stays NULL; the test below checks argc first, so it is
    // not dereferenced then.
    long n = argc == 3 ? strtol(argv[1], &pszEnd, 10) : -1;
    // Trailing characters such as in "10x" are refused. The upper limit makes the later cast to
    // int lossless and keeps products such as i * 7 in writeEvent within int.
    if (argc != 3 || *pszEnd != '\0' || n < 0 || n > 10000000) {
        fputs("usage: bench_gen N DIR\n", stderr);
        return 2;
    }
    const char *pszDir = argv[2];
    char sz[4096];
    // Making these two leaves also makes DIR, etc/conf.d and etc/conf.d/event, where the writers
    // put their files. The leaves themselves stay empty here.
    const char *const apszSub[] = {"etc/conf.d/event/task", "tmp"};
    for (const char *pszSub : apszSub) {
        snprintf(sz, sizeof(sz), "%s/%s", pszDir, pszSub);
        if (makeDirs(sz) != 0) {
            perror(sz);
            return 1;
        }
    }
    int iN = (int)n;
    // The first writer that fails stops the chain; files finished before it remain in DIR.
    if (writeEvents(pszDir, iN) != 0 || writeMedia(pszDir) != 0 || writeRecordings(pszDir, iN) != 0 ||
        writeServers(pszDir, iN) != 0 || writeProfiles(pszDir, iN) != 0 || writeDusk(pszDir) != 0) {
        fputs("bench_gen: writing failed\n", stderr);
        return 1;
    }
    return 0;
}
