/*
 * Serves the client's user-facing texts in Swedish and English from a compiled-in list. A lookup
 * goes through a hash built from that list on first use, picks one of the two languages by a
 * prefix test, and falls back to the key itself when nothing matches. The form with an argument
 * builds on the plain lookup and then fills in one placeholder by position. The key listing reads
 * the compiled-in list directly, so it keeps the written order and does not need the hash. No call
 * has to come before another.
 */
#include "app/platform/CorvaneL10n.h"

#include <QHash>

#include <algorithm>
#include <array>

namespace velmora {

namespace {

// One text in both languages. The members are filled by position and share one type, so a row with
// its languages swapped still compiles and shows the wrong one. The size of the array below is
// written out by hand: a row too many stops the build, but a size raised without a new row
// compiles and leaves a last row of null pointers. Change the size and the rows together.
struct Row {
    // Has to be unique. If two rows share a key, the later one replaces the earlier in the hash,
    // while keys() still lists both.
    const char16_t* key;
    // Needs the same placeholder as the English text, because a caller passes one argument without
    // knowing which language will be picked. Only the first placeholder is filled; a second one
    // would be shown to the user as it stands.
    const char16_t* sv;
    const char16_t* en;
};

// clang-format off
constexpr std::array<Row, 51> rows { {
        { u"corvane.cancelled",
            u"Överföringen avbröts. Din lokala fil är kvar.",
            u"The transfer was cancelled. Your local file is still there." },
        { u"corvane.connect.cancelled",
            u"Inloggningen avbröts.",
            u"Sign-in was cancelled." },
        { u"corvane.disconnect.local_only",
            u"Utloggad på den här datorn och den lokala inloggningen är raderad. Corvane kunde inte bekräfta utloggningen på servern (%@), så serversessionen kan finnas kvar tills den löper ut.",
            u"Signed out on this computer and the local sign-in is deleted. Corvane could not confirm the sign-out on the server (%@), so the server session may remain until it expires." },
        { u"corvane.error.rate_limit",
            u"Corvane tar emot för många inloggningsförsök. Vänta en stund och försök igen.",
            u"Corvane is receiving too many sign-in attempts. Wait a moment and try again." },
        { u"corvane.error.rate_limit_seconds",
            u"Corvane tar emot för många inloggningsförsök. Försök igen om ungefär %d sekunder.",
            u"Corvane is receiving too many sign-in attempts. Try again in about %d seconds." },
        { u"corvane.error.quota",
            u"Du har redan för många oavslutade Velmora-överföringar i arbetsytan (högst 8, eller 4 GB sammanlagt). De frigörs när de blir klara eller 24 timmar efter att de startade. Försök igen senare. Din lokala film är trygg.",
            u"You already have too many unfinished Velmora transfers in this workspace (at most 8, or 4 GB in total). They are freed when they finish or 24 hours after they started. Try again later. Your local film is safe." },
        { u"corvane.paused.generic",
            u"Corvane kan inte slutföra överlämningen just nu.",
            u"Corvane cannot finish the hand-over right now." },
        { u"corvane.error.offline",
            u"Corvane går inte att nå när du är offline. Din lokala film är trygg.",
            u"Corvane cannot be reached while you are offline. Your local film is safe." },
        { u"corvane.error.invalid_response",
            u"Corvane skickade ett svar som Velmora inte förstår. Din lokala film är trygg. Försök igen senare.",
            u"Corvane sent an answer Velmora does not understand. Your local film is safe. Try again later." },
        { u"corvane.error.unsupported_contract",
            u"Corvane talar en nyare version (%@) än den här Velmora. Uppdatera Velmora och försök igen.",
            u"Corvane speaks a newer version (%@) than this Velmora. Update Velmora and try again." },
        { u"corvane.error.unauthorized",
            u"Din inloggning i Corvane gäller inte längre. Logga in igen.",
            u"Your Corvane sign-in is no longer valid. Sign in again." },
        { u"corvane.error.invalid_grant",
            u"Din Corvane-session har gått ut eller loggats ut. Logga in igen.",
            u"Your Corvane session has expired or was signed out. Sign in again." },
        { u"corvane.error.chunk_size",
            u"Corvane bad om en uppladdningsstorlek som Velmora inte stöder. Uppdatera Velmora och försök igen.",
            u"Corvane asked for an upload size Velmora does not support. Update Velmora and try again." },
        { u"corvane.error.local_file_changed",
            u"Filmen ändrades efter att överföringen startade. Spara filmen igen innan du försöker på nytt.",
            u"The film changed after the transfer started. Save the film again before you retry." },
        { u"corvane.error.incomplete_ready",
            u"Corvane sa att lektionen är klar men inte var den ligger. Din lokala film är trygg. Titta i Studio innan du skickar igen.",
            u"Corvane said the lesson is ready but not where it is. Your local film is safe. Check Studio before you send again." },
        { u"corvane.error.oauth_too_large",
            u"Inloggningsförfrågan till Corvane blev för stor och skickades inte. Försök igen.",
            u"The sign-in request to Corvane became too large and was not sent. Try again." },
        { u"corvane.error.file_too_large",
            u"Filmen är för stor för det här målet (högst %@). Spara en kortare eller mindre version och försök igen.",
            u"The film is too large for this destination (at most %@). Save a shorter or smaller version and try again." },
        { u"corvane.error.still_paused",
            u"%@ Corvane har redan hela filmen. Försök igen senare så slutförs överlämningen utan att filmen skickas igen.",
            u"%@ Corvane already has the whole film. Try again later and the hand-over finishes without sending the film again." },
        { u"corvane.error.still_transcoding",
            u"Corvane bearbetar fortfarande den nya videon. Lektionen spelar den gamla tills den nya är klar. Du kan tryggt försöka igen senare, inget skickas två gånger.",
            u"Corvane is still processing the new video. The lesson plays the old one until the new one is ready. You can safely try again later; nothing is sent twice." },
        { u"corvane.error.http",
            u"Corvane kunde inte hantera förfrågan (%d). Försök igen.",
            u"Corvane could not handle the request (%d). Try again." },
        { u"corvane.error.poll_timeout",
            u"Corvane arbetar fortfarande med lektionen. Du kan tryggt försöka igen, inget skickas två gånger.",
            u"Corvane is still working on the lesson. You can safely try again; nothing is sent twice." },
        { u"corvane.error.ended_as",
            u"Överlämningen till Corvane slutade som %@.",
            u"The hand-over to Corvane ended as %@." },
        { u"corvane.error.missing_chunks",
            u"Corvane saknar fortfarande delar av filmen. Försök igen för att fortsätta.",
            u"Corvane is still missing parts of the film. Try again to continue." },
        { u"corvane.error.workspace_mismatch",
            u"Överföringen som återupptas hör till en annan arbetsyta.",
            u"The transfer being resumed belongs to another workspace." },
        { u"corvane.error.destination_mismatch",
            u"Överföringen som återupptas har ett annat mål.",
            u"The transfer being resumed has another destination." },
        { u"corvane.error.subtitles_mismatch",
            u"Överföringen som återupptas har andra undertexter.",
            u"The transfer being resumed has other subtitles." },
        { u"corvane.error.unsupported_type",
            u"Bara .mp4, .mov och .webm kan skickas till Corvane.",
            u"Only .mp4, .mov and .webm can be sent to Corvane." },
        { u"corvane.error.unreadable_file",
            u"Filmen går inte att läsa längre.",
            u"The film can no longer be read." },
        { u"corvane.error.empty_file",
            u"Filmen är tom.",
            u"The film is empty." },
        { u"corvane.error.subtitles_invalid",
            u"Undertexterna är inte giltig WebVTT (%@).",
            u"The subtitles are not valid WebVTT (%@)." },
        { u"corvane.error.subtitles_too_large",
            u"Undertexterna är större än 1 MB.",
            u"The subtitles are larger than 1 MB." },
        { u"corvane.error.subtitles_not_allowed",
            u"Egna undertexter går bara att skicka med en lektionsvideo.",
            u"Own subtitles can only be sent with a lesson video." },
        { u"corvane.error.subtitles_and_transcribe",
            u"Välj antingen egna undertexter eller transkribering i Corvane, inte båda.",
            u"Choose either your own subtitles or transcription in Corvane, not both." },
        { u"corvane.error.request_too_large",
            u"Förfrågan till Corvane blev för stor (högst 3 MB). Korta undertexterna och försök igen.",
            u"The request to Corvane became too large (at most 3 MB). Shorten the subtitles and try again." },
        { u"corvane.error.blank_title",
            u"Lektionen behöver en titel.",
            u"The lesson needs a title." },
        { u"corvane.oauth.random_failed",
            u"Velmora kunde inte skapa en säker inloggningsförfrågan.",
            u"Velmora could not create a secure sign-in request." },
        { u"corvane.oauth.invalid_url",
            u"Velmora kunde inte skapa adressen till Corvanes inloggning.",
            u"Velmora could not build the address of Corvane's sign-in." },
        { u"corvane.oauth.invalid_callback",
            u"Corvane skickade tillbaka till en oväntad adress.",
            u"Corvane redirected to an unexpected address." },
        { u"corvane.oauth.state_mismatch",
            u"Svaret hörde inte till den här inloggningen. Försök igen.",
            u"The answer did not belong to this sign-in. Try again." },
        { u"corvane.oauth.missing_code",
            u"Corvane slutförde inte inloggningen. Försök igen.",
            u"Corvane did not finish the sign-in. Try again." },
        { u"corvane.oauth.access_denied",
            u"Inloggningen nekades i webbläsaren.",
            u"The sign-in was denied in the browser." },
        { u"corvane.oauth.denied",
            u"Corvane slutförde inte inloggningen (%@).",
            u"Corvane did not finish the sign-in (%@)." },
        { u"corvane.oauth.browser_failed",
            u"Velmora kunde inte öppna webbläsaren.",
            u"Velmora could not open the browser." },
        { u"corvane.oauth.listener_failed",
            u"Velmora kunde inte starta den privata inloggningsmottagaren på den här datorn.",
            u"Velmora could not start the private sign-in receiver on this computer." },
        { u"corvane.oauth.timed_out",
            u"Ingen inloggning kom tillbaka inom 15 minuter. Inloggningssidan slutar gälla efter ungefär 5 minuter, så börja om. Stod det att du saknar behörighet behöver en ägare eller admin i arbetsytan först ge dig rollen ägare, admin eller redaktör.",
            u"No sign-in came back within 15 minutes. The sign-in page stops working after about 5 minutes, so start over. If it said you lack permission, an owner or admin of the workspace must first give you the owner, admin or editor role." },
        { u"corvane.callback.ok.title",
            u"Klart – gå tillbaka till Velmora",
            u"Done – go back to Velmora" },
        { u"corvane.callback.ok.body",
            u"Velmora slutför inloggningen. Du kan stänga fliken.",
            u"Velmora is finishing the sign-in. You can close this tab." },
        { u"corvane.callback.failed.title",
            u"Inloggningen blev inte klar",
            u"The sign-in did not finish" },
        { u"corvane.callback.failed.body",
            u"Gå tillbaka till Velmora och försök igen.",
            u"Go back to Velmora and try again." },
        { u"corvane.callback.ignored",
            u"Det här svaret hörde inte till inloggningen och ignorerades. Gå tillbaka till inloggningssidan.",
            u"This answer did not belong to the sign-in and was ignored. Go back to the sign-in page." },
        { u"corvane.keychain",
            u"Den säkra Corvane-inloggningen gick inte att nå (%d).",
            u"Could not access the secure Corvane session (%d)." },
} };
// clang-format on

struct Texts {
    // Holds a converted copy of the row's literal, so a lookup hands out a ready QString instead
    // of converting the UTF-16 text each time.
    QString sv;
    QString en;
};

// Built once, on first use (a function-local static is safe when two threads ask at once), and
// only read afterwards.
const QHash<QString, Texts>& table()
{
    // The lambda fills a local hash and the static is initialised from the finished result, so it
    // can be const and no caller ever sees it half filled.
    static const QHash<QString, Texts> texts = [] {
        QHash<QString, Texts> built;
        // Room for all the rows is made up front, so the hash need not grow during the loop. The
        // cast is there because std::array counts in an unsigned type and Qt's containers in the
        // signed qsizetype.
        built.reserve(qsizetype(rows.size()));
        // fromUtf16() gets no length here and therefore reads up to the terminating zero, which
        // every u"" literal has. A key pointing at a buffer without one would be read past its
        // end.
        for (const Row& row : rows)
            built.insert(QString::fromUtf16(row.key), { QString::fromUtf16(row.sv), QString::fromUtf16(row.en) });
        return built;
    }();
    // Handing out a reference avoids a copy of the hash, and the static lives until the program
    // exits, so iterators taken from it stay valid throughout a lookup.
    return texts;
}

} // namespace

// A plain prefix test, so regions need no parsing: "sv-SE", "sv_FI" and "SV" pass, "en-SE" does
// not. The empty text does not pass either and so reads English, whereas an empty list in
// CorvaneLanguage::choose() gives "sv". CorvaneLocalizedMessages::text() uses this same test, so a
// change here also changes which of the server's texts the user sees.
bool CorvaneL10n::isSwedish(const QString& language)
{
    return language.toLower().startsWith(QLatin1String("sv"));
}

// The single place where a key and a language become a text; the form with an argument calls it
// first and so inherits its fallback for unknown keys.
QString CorvaneL10n::t(const QString& key, const QString& language)
{
    const auto& texts = table();
    const auto found = texts.constFind(key);
    // The iterator may be dereferenced only after this check. A misspelt key such as
    // "corvane.error.htpp" comes back unchanged, without a log entry or an error, so the mistake
    // shows only as that key on the screen.
    if (found == texts.constEnd())
        return key;
    // The returned QString shares its characters with the entry in the table. Qt copies them when
    // the caller edits its own string, so the replacement made in the other form of t() leaves the
    // table as it was.
    return isSwedish(language) ? found->sv : found->en;
}

// For "corvane.error.http", language "de" and argument "404", the lookup picks the English text,
// where "%d" stands at index 38 and "%@" is not found. The two characters at 38 are replaced,
// which gives "Corvane could not handle the request (404). Try again." An unknown key goes through
// the same steps, with the key as the text.
QString CorvaneL10n::t(const QString& key, const QString& language, const QString& argument)
{
    QString text = t(key, language);
    // Both searches run on the text before the argument is inserted. Searching afterwards could
    // hit a "%d" that came in with the argument.
    const qsizetype forText = text.indexOf(QLatin1String("%@"));
    const qsizetype forNumber = text.indexOf(QLatin1String("%d"));
    // indexOf() gives -1 for a placeholder that is absent, so a bare std::min would pick -1 over a
    // real position: with -1 and 38 it would lose the 38. The minimum is therefore taken only when
    // both are present. When neither is, the result stays -1.
    const qsizetype at = forText < 0 ? forNumber : (forNumber < 0 ? forText : std::min(forText, forNumber));
    // Zero is a valid position: "corvane.error.still_paused" begins with "%@", so a test for more
    // than zero would leave it unfilled. The 2 is the length of either placeholder. With no
    // placeholder the argument is dropped and the text comes back unchanged.
    if (at >= 0)
        text.replace(at, 2, argument);
    return text;
}

// Walks the rows and not the hash, because QHash iterates in no dependable order. Each call builds
// a new list, which the caller is free to change.
QStringList CorvaneL10n::keys()
{
    QStringList keys;
    keys.reserve(qsizetype(rows.size()));
    for (const Row& row : rows)
        keys.append(QString::fromUtf16(row.key));
    return keys;
}

} // namespace velmora
