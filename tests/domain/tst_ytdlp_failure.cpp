/*
 * Checks how yt-dlp's printed failures are sorted and shortened, with tables of sample lines run
 * through Qt Test. Each sample goes to YtdlpFailure::classify, and the kind expected of it goes to
 * remedyFor; a second table checks the text that ownWords leaves of a message. The functions under
 * test are called without an object and the tests keep no state, so the rows do not depend on one
 * another. A new wording needs no more than a new row, but many samples share phrases with another
 * kind, so it can expose a clash with rows that are already here.
 */
#include "domain/YtdlpFailure.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Kind = YtdlpFailure::Kind;
using Remedy = YtdlpFailure::Remedy;

// Test columns are stored by metatype, so addColumn and QFETCH need both enums known as such. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(YtdlpFailure::Kind)
Q_DECLARE_METATYPE(YtdlpFailure::Remedy)

class TestYtdlpFailure final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its table by name: kinds_data() runs first, then kinds() once for
    // each row. Renaming one without the other would leave the test without its data.
    void kinds_data();
    void kinds();
    void ownWords_data();
    void ownWords();
};

namespace {

// The hint both generations put after a failure that a signed-in session would get past.
const QString loginHint = u"Use --cookies-from-browser or --cookies for the authentication. See  https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how to manually pass cookies. Also see  https://github.com/yt-dlp/yt-dlp/wiki/Extractors#exporting-youtube-cookies  for tips on effectively exporting YouTube cookies"_s;
// Starts with its own "; ", so rows append it straight to the message, while loginHint needs a
// sentence end and a space before it. ownWords has to cut from that semicolon on.
const QString reportPlea = u"; please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template. Confirm you are on the latest version using  yt-dlp -U"_s;

} // namespace

// yt-dlp's own failure lines, as the 2023.03.04 and the 2026.10.26 generations print them, and
// what the person is told and offered for each.
void TestYtdlpFailure::kinds_data()
{
    // The names and types given here must match the QFETCH calls in kinds(); a mismatch shows up
    // when the test runs, not when it is compiled.
    QTest::addColumn<QString>("message");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Remedy>("remedy");
    // A row without a fourth argument is still a check: it demands that remedyFor gives
    // Remedy::none for that kind.
    const auto row = [](const char *name, const QString &message, Kind kind, Remedy remedy = Remedy::none) {
        QTest::newRow(name) << message << kind << remedy;
    };
    // The older line carries "None:" and a search suggestion that the newer one lacks. What
    // remains common to both is the quoted word followed by "is not a valid URL".
    row("not a link, 2023", u"ERROR: [generic] None: 'justaword' is not a valid URL. Set --default-search \"ytsearch\" (or run  yt-dlp \"ytsearch:justaword\" ) to search YouTube"_s, Kind::notALink);
    row("not a link, 2026", u"ERROR: [generic] 'justaword' is not a valid URL"_s, Kind::notALink);
    row("unsupported", u"ERROR: Unsupported URL: https://example.com/"_s, Kind::unsupportedLink);
    row("unsupported, generic", u"ERROR: [generic] Unsupported URL: https://example.com/about"_s, Kind::unsupportedLink);

    // The typographic apostrophe here and the straight one in the next row must lead to the same
    // kind. The appended hint talks about cookies at length, and that must not turn the result
    // into cookiesUnreadable.
    row("bot check", u"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you\u2019re not a bot. "_s + loginHint, Kind::botCheck, Remedy::useBrowserCookies);
    row("bot check, straight quote", u"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you're not a bot"_s, Kind::botCheck, Remedy::useBrowserCookies);
    // Begins with "Video unavailable", which on its own means videoUnavailable further down. The
    // captcha part has to win, because here browser cookies can help.
    row("captcha", u"ERROR: [youtube] dQw4w9WgXcQ: Video unavailable. YouTube is requiring a captcha challenge before playback"_s, Kind::botCheck, Remedy::useBrowserCookies);
    // "Sign in" also occurs in the bot check and age lines, so these words alone do not settle the
    // kind; "Private video" does here.
    row("private, 2023", u"ERROR: [youtube] aaaaaaaaaaa: Private video. Sign in if you've been granted access to this video"_s, Kind::privateVideo, Remedy::useBrowserCookies);
    row("private, 2026", u"ERROR: [youtube] aaaaaaaaaaa: Private video. Sign in if you've been granted access to this video. "_s + loginHint, Kind::privateVideo, Remedy::useBrowserCookies);
    row("private, tiktok", u"ERROR: [TikTok] 7000000000000000000: This video is private"_s, Kind::privateVideo, Remedy::useBrowserCookies);
    row("fixture private", u"ERROR: [reelhold:fixture] broken: Private video"_s, Kind::privateVideo, Remedy::useBrowserCookies);
    row("members only", u"ERROR: [youtube] aaaaaaaaaaa: Join this channel to get access to members-only content like this video, and other exclusive perks."_s, Kind::membersOnly, Remedy::useBrowserCookies);
    // Shares the beginning "Sign in to confirm you" with the bot check: "your age" must give
    // ageRestricted and "you're not a bot" must give botCheck.
    row("age gate, 2023", u"ERROR: [youtube] aaaaaaaaaaa: Sign in to confirm your age. This video may be inappropriate for some users."_s, Kind::ageRestricted, Remedy::useBrowserCookies);
    row("age gate, 2026", u"ERROR: [youtube] aaaaaaaaaaa: Sign in to confirm your age. This video may be inappropriate for some users. "_s + loginHint, Kind::ageRestricted, Remedy::useBrowserCookies);
    row("registered users", u"ERROR: [vimeo] 12345: This video is only available for registered users. Use --cookies, --cookies-from-browser, --username and --password, --netrc-cmd, or --netrc (vimeo) to provide account credentials"_s, Kind::loginRequired, Remedy::useBrowserCookies);
    // This one line names three causes: content not available, rate limit reached, login required.
    // It is expected to count as loginRequired, not as rateLimited or videoUnavailable.
    row("instagram", u"ERROR: [Instagram] Cabc: Requested content is not available, rate-limit reached or login required. Use --cookies, --cookies-from-browser, --username and --password, or --netrc (instagram) to provide account credentials"_s, Kind::loginRequired, Remedy::useBrowserCookies);
    row("password", u"ERROR: [vimeo] 12345: This video is protected by a password, use the --video-password option"_s, Kind::loginRequired, Remedy::useBrowserCookies);

    // Both country wordings say that the video is not available, yet they must stay apart from
    // videoUnavailable. Neither this kind nor videoUnavailable has a remedy.
    row("country, 2023", u"ERROR: [youtube] aaaaaaaaaaa: The uploader has not made this video available in your country."_s, Kind::geoRestricted);
    row("country, generic", u"ERROR: [niconico] sm9: This video is not available from your location due to geo restriction"_s, Kind::geoRestricted);
    row("unavailable", u"ERROR: [youtube] dQw4w9WgXcQ: Video unavailable"_s, Kind::videoUnavailable);
    row("removed", u"ERROR: [youtube] aaaaaaaaaaa: Video unavailable. This video has been removed by the uploader"_s, Kind::videoUnavailable);
    // The opening "Unable to download webpage" is shared with the 403 row and with many network
    // rows, so the part after it decides: 404 gives videoUnavailable, 403 gives forbidden, and a
    // socket error gives networkUnreachable.
    row("page gone", u"ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found (caused by <HTTPError 404: 'Not Found'>)"_s + reportPlea, Kind::videoUnavailable);
    row("no such channel", u"ERROR: [youtube:tab] UCxxxxxxxxxxxxxxxxxxxxxx: This channel does not exist."_s, Kind::videoUnavailable);

    row("live later", u"ERROR: [youtube] aaaaaaaaaaa: This live event will begin in 3 hours."_s, Kind::notStartedYet);
    row("premiere", u"ERROR: [youtube] aaaaaaaaaaa: Premieres in 2 days"_s, Kind::notStartedYet);
    row("live, other site", u"ERROR: [eplus] 0000: This live event will begin at 2026-12-24 19:00:00 JST"_s, Kind::notStartedYet);
    // A channel that is off the air names no starting time, but it belongs to the same kind as an
    // announced event.
    row("not live", u"ERROR: [twitch:stream] someone: The channel is not currently live"_s, Kind::notStartedYet);

    // The two generations differ just in the quotes inside the "caused by" part, so the match must
    // not depend on them.
    row("429, 2023", u"ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: HTTP Error 429: Too Many Requests (caused by <HTTPError 429: 'Too Many Requests'>)"_s, Kind::rateLimited);
    row("429, 2026", u"ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: HTTP Error 429: Too Many Requests (caused by <HTTPError 429: Too Many Requests>)"_s, Kind::rateLimited);
    // Says "isn't available" first and gives the rate limit second; the second statement is the
    // one that counts.
    row("session throttled", u"ERROR: [youtube] dQw4w9WgXcQ: This content isn't available, try again later. The current session has been rate-limited by YouTube for up to an hour."_s, Kind::rateLimited);
    row("403, 2023", u"ERROR: unable to download video data: HTTP Error 403: Forbidden"_s, Kind::forbidden, Remedy::updateYtdlp);
    row("403, page", u"ERROR: [generic] Unable to download webpage: HTTP Error 403: Forbidden (caused by <HTTPError 403: Forbidden>)"_s, Kind::forbidden, Remedy::updateYtdlp);
    row("format", u"ERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use --list-formats for a list of available formats"_s, Kind::formatUnavailable, Remedy::chooseAnotherFormat);
    // Warnings are classified as well as errors. This line and the next both say that some formats
    // may be missing, which must not be taken for formatUnavailable.
    row("no js runtime", u"WARNING: [youtube] No supported JavaScript runtime could be found. Only deno is enabled by default; to use another runtime add  --js-runtimes RUNTIME[:PATH]  to your command/config. YouTube extraction without a JS runtime has been deprecated, and some formats may be missing."_s, Kind::noJavaScriptRuntime, Remedy::getJavaScriptRuntime);
    row("n challenge", u"WARNING: [youtube] dQw4w9WgXcQ: n challenge solving failed: Some formats may be missing. Ensure you have a supported JavaScript runtime and challenge solver script distribution installed."_s, Kind::noJavaScriptRuntime, Remedy::getJavaScriptRuntime);
    row("ffmpeg, postprocessor", u"ERROR: Postprocessing: ffprobe and ffmpeg not found. Please install or provide the path using --ffmpeg-location"_s, Kind::ffmpegMissing);
    row("ffmpeg, merge", u"ERROR: You have requested merging of multiple formats but ffmpeg is not installed. Aborting due to --abort-on-error"_s, Kind::ffmpegMissing);
    row("disk full", u"ERROR: unable to write data: [Errno 28] No space left on device"_s, Kind::diskFull);
    // Several lines with no "ERROR:" prefix at all. The telling text stands in the last line, and
    // also in the quoted source line above it, so classify has to cope with a whole traceback.
    row("cookies, 2023 traceback", u"Traceback (most recent call last):\n  File \"/usr/lib/python3/dist-packages/yt_dlp/cookies.py\", line 141, in _extract_firefox_cookies\n    raise FileNotFoundError(f'could not find firefox cookies database in {search_root}')\nFileNotFoundError: could not find firefox cookies database in /root/.mozilla/firefox"_s, Kind::cookiesUnreadable, Remedy::useBrowserCookies);
    row("cookies, 2026", u"ERROR: could not find chrome cookies database in \"/root/.config/google-chrome\""_s, Kind::cookiesUnreadable, Remedy::useBrowserCookies);
    row("cookies, keyring", u"ERROR: failed to load cookies"_s, Kind::cookiesUnreadable, Remedy::useBrowserCookies);

    // The socket failures from here down to the reset row share one kind, whether the name was not
    // resolved (-2, -3), the connection was refused (111) or reset (104), or the network was
    // unreachable (101). The timeout row carries no error number, so a check for "Errno" alone
    // would miss it.
    row("host unknown, 2023", u"ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno -2] Name or service not known> (caused by URLError(gaierror(-2, 'Name or service not known')))"_s, Kind::networkUnreachable);
    row("host unknown, 2026", u"ERROR: [generic] v: Unable to download webpage: [Errno -2] Name or service not known (caused by TransportError('[Errno -2] Name or service not known'))"_s, Kind::networkUnreachable);
    row("no name server", u"ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: <urlopen error [Errno -3] Temporary failure in name resolution> (caused by URLError(gaierror(-3, 'Temporary failure in name resolution')))"_s, Kind::networkUnreachable);
    row("refused, 2026", u"ERROR: [generic] x: Unable to download webpage: [Errno 111] Connection refused (caused by TransportError('[Errno 111] Connection refused'))"_s, Kind::networkUnreachable);
    row("offline", u"ERROR: [generic] Unable to download webpage: <urlopen error [Errno 101] Network is unreachable> (caused by URLError(OSError(101, 'Network is unreachable')))"_s, Kind::networkUnreachable);
    row("read timed out", u"ERROR: [generic] Unable to download webpage: The read operation timed out (caused by TimeoutError('The read operation timed out'))"_s, Kind::networkUnreachable);
    row("reset", u"ERROR: [generic] Unable to download webpage: [Errno 104] Connection reset by peer (caused by ConnectionResetError(104, 'Connection reset by peer'))"_s, Kind::networkUnreachable);
    // The site was reached; its certificate failed.
    row("certificate", u"ERROR: [generic] Unable to download webpage: <urlopen error [SSL: CERTIFICATE_VERIFY_FAILED] certificate verify failed: self signed certificate (_ssl.c:992)> (caused by URLError(SSLCertVerificationError(1, '[SSL: CERTIFICATE_VERIFY_FAILED] certificate verify failed: self signed certificate (_ssl.c:992)')))"_s, Kind::other);
    // A message that fits no known pattern falls back to Kind::other with no remedy. The plea's
    // advice to confirm the latest version must not make it offer updateYtdlp.
    row("extractor broken", u"ERROR: [youtube] dQw4w9WgXcQ: Unable to extract uploader id"_s + reportPlea, Kind::other);
    // A null string is valid input and gives the same fallback.
    row("nothing said", QString(), Kind::other);
}

void TestYtdlpFailure::kinds()
{
    QFETCH(QString, message);
    QFETCH(Kind, kind);
    QFETCH(Remedy, remedy);
    QCOMPARE(YtdlpFailure::classify(message), kind);
    // Takes the expected kind from the row, not the result of classify, so the mapping to a remedy
    // is checked by itself. It is reached only when the line above passed, since a failing
    // QCOMPARE leaves the function.
    QCOMPARE(YtdlpFailure::remedyFor(kind), remedy);
}

void TestYtdlpFailure::ownWords_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("words");
    // The full set of prefixes: "ERROR: ", the extractor in brackets and the video id with its
    // colon all go, which leaves "Something new happened".
    QTest::newRow("extractor and video") << u"ERROR: [youtube] abc123: Something new happened"_s << u"Something new happened"_s;
    // Without an id, the text before the first colon is "Unable to download webpage", part of the
    // message itself. Cutting blindly up to a colon would lose it.
    QTest::newRow("extractor, no video") << u"ERROR: [generic] Unable to download webpage: HTTP Error 500: Internal Server Error"_s
                                         << u"Unable to download webpage: HTTP Error 500: Internal Server Error"_s;
    // The colon inside the brackets belongs to the extractor's name and must not end the prefix
    // early.
    QTest::newRow("a tab's id") << u"ERROR: [youtube:tab] UC123: The channel has no uploads"_s << u"The channel has no uploads"_s;
    QTest::newRow("report plea") << u"ERROR: [youtube] dQw4w9WgXcQ: Unable to extract uploader id"_s + reportPlea
                                 << u"Unable to extract uploader id"_s;
    // Only "ERROR: " goes here. The bracketed "[Errno 13]" stands in the middle of the sentence
    // and must not be mistaken for an extractor.
    QTest::newRow("no prefix") << u"ERROR: unable to rename file: [Errno 13] Permission denied"_s
                               << u"unable to rename file: [Errno 13] Permission denied"_s;
    // With several error lines the last one wins, so "first" is dropped. The closing line feed
    // must not count as an empty last line.
    QTest::newRow("last error line") << u"ERROR: [a] b: first\nsomething else\nERROR: [a] b: second\n"_s << u"second"_s;
    // With no "ERROR:" line to be found, the last line is used whole, and "ValueError: " stays in
    // front.
    QTest::newRow("traceback") << u"Traceback (most recent call last):\n  File \"x.py\", line 1\nValueError: broken"_s
                               << u"ValueError: broken"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestYtdlpFailure::ownWords()
{
    QFETCH(QString, message);
    QFETCH(QString, words);
    // QString compares null and empty as equal, so the "empty" row accepts either as the result.
    QCOMPARE(YtdlpFailure::ownWords(message), words);
}

// Runs with a core application only, so no display is needed. The include below brings in moc's
// output, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(TestYtdlpFailure)
#include "tst_ytdlp_failure.moc"
