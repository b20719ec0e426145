// The dance for a song, from words of its genre, title and album.
#include <set>
#include <utility>

#include "agents/ClawdAnimation.h"
#include "rt/Text.h"

namespace agents {

namespace {

using Groove = ClawdAnimation::Groove;
using Words = std::vector<std::string_view>;
using GrooveWords = std::vector<std::pair<Groove, Words>>;

// Players of spoken audio.
const std::set<std::string, std::less<>>& spokenApps() {
    static const std::set<std::string, std::less<>> apps = {"com.apple.podcasts",
                                                            "com.apple.iBooksX"};
    return apps;
}

// Words are normalised; a trailing "*" marks a stem.
const Words& noDanceWords() {
    // Tested against the genre only, and before a dance is chosen, so one hit means no dance at
    // all. An entry without a star must fill whole words: "talk" is found in "Talk Radio" but not
    // in "Talking". Entries hold no accents or punctuation, since words() has removed them from
    // the text: "Stand-Up" arrives as " stand up ".
    static const Words words = {
        "podcast*",      "audiobook*", "sesli kitap*", "spoken word", "konusma*",  "comedy*",
        "comedi*",       "komedi*",    "spoken",       "stand up",    "standup",   "horspiel*",
        "sound effects", "sermon*",    "vaaz",         "talk",        "interview", "news",
        "haber",         "stories",    "novelty"};
    return words;
}

// Looked up in the title and album ahead of the genre tables, so a word there outweighs the style
// of music: genre "Rock" with the title "Goodbye" gives dertli, not guitar. Rows are tried in
// order, so a title with both "tears" and "sleep" gives dertli.
const GrooveWords& moodWords() {
    // "cry", "crying" and "cried" are separate whole words; a stem "cry*" would also take
    // "crystal". Use a star only where longer words should count too. The views point at string
    // literals, which live as long as the program.
    static const GrooveWords table = {
        {Groove::dertli,
         {"sad",     "cry",         "crying",      "cried",      "tears",   "lonely",
          "alone",   "heartbreak*", "heartbroken", "broken",     "goodbye", "hurt",
          "funeral", "grief",       "sorrow",      "melanchol*", "huzun*",  "agla*",
          "gozyas*", "yalniz*",     "ayrilik*",    "elveda",     "veda*",   "dert*",
          "kirik*",  "ozle*",       "hasret*",     "sensiz*",    "uzgun*",  "gurbet*"}},
        {Groove::meditate,
         {"remembrance", "requiem", "lullaby", "nocturne", "adagio",   "meditation",
          "meditate",    "prayer",  "elegy",   "reverie",  "serenity", "sleep",
          "sleeping",    "calm",    "peace",   "peaceful", "relax*",   "ninni*",
          "dua",         "dualar*", "ilahi*",  "huzur*",   "sukun*",   "uyku*"}},
    };
    return table;
}

// Looked up in the genre. The first row with a hit wins, so the order of the rows is part of the
// meaning: "Hard Rock" reaches headbang before guitar sees "rock", "Turkish Folk" reaches halay
// before acoustic sees "folk", and "Latin Jazz" gives hula because that row stands above sway.
// Moving a row can change the dance of a genre that matches two of them.
const GrooveWords& genreWords() {
    // Entries must have the form that words() gives a genre, or they cannot match: "R&B" is split
    // at the sign, hence "r b", and "Drum & Bass" becomes "drum bass". The last row catches what
    // the rows above leave over: "Turkish Pop" gives dance, but "Turkish Rock" gives guitar.
    static const GrooveWords table = {
        {Groove::dertli,
         {"arabesk*", "arabesque*", "fantezi*", "emo", "screamo", "emocore", "sadcore", "slowcore",
          "sad", "melankoli*", "melancholi*", "huzun*"}},
        {Groove::dizzy, {"psych*", "shoegaze", "trip hop"}},
        {Groove::meditate,
         {"ambient",      "new age",       "meditation", "meditasyon*",   "piano",
          "piyano",       "instrumental",  "enstruman*", "relaxation",    "relax*",
          "sleep",        "uyku",          "nature",     "doga",          "spa",
          "healing",      "environmental", "yoga",       "travel",        "lullab*",
          "ninni*",       "zen",           "sufi",       "mevlevi",       "ilahi*",
          "dini",         "religious",     "islamic",    "devotional",    "spiritual",
          "tasavvuf",     "tilavet",       "nasheed",    "chant",         "gregorian",
          "requiem",      "mass",          "sacred",     "hymn*",         "fantasy",
          "nocturne",     "carol",         "passion",    "english ayre",  "air de cours",
          "guitar",       "percussion",    "tibetan",    "chinese flute", "chinese strings",
          "wedding music"}},
        {Groove::conduct,
         {"classical",
          "klasik*",
          "soundtrack*",
          "film",
          "cinema",
          "sinema*",
          "score",
          "opera",
          "orchestra*",
          "orkestra*",
          "baroque",
          "symphon*",
          "sinfoni*",
          "concerto",
          "sonata",
          "chamber",
          "choral",
          "cantata",
          "oratorio",
          "lied",
          "art song",
          "bel canto",
          "aria",
          "ballet",
          "renaissance",
          "medieval*",
          "mediaeval",
          "impressionis*",
          "minimalis*",
          "postminimal*",
          "neoclassic*",
          "cello",
          "violin",
          "string quartet",
          "brass",
          "woodwind*",
          "polyphony",
          "early music",
          "musique concrete",
          "early romantic",
          "late romantic",
          "romantic era",
          "video game",
          "stage works",
          "music theatre",
          "21st century",
          "early 20th century",
          "late 20th century",
          "contemporary era",
          "modern era",
          "eclecticism",
          "polystylism",
          "expressionism",
          "modernism",
          "post modernism",
          "serialism",
          "dodecaphony",
          "spectral",
          "new complexity",
          "new simplicity",
          "viennese",
          "nationalism",
          "ars nova",
          "ars antiqua",
          "trouvere",
          "troubadour",
          "minnesang",
          "meistergesang",
          "prima pratica",
          "seconda pratica",
          "tone poem"}},
        {Groove::breakdance,
         {"hip hop", "hiphop", "rap", "trap", "drill", "grime", "breakbeat*", "drum bass",
          "drum n bass", "dnb", "dirty south", "boom bap", "gangsta*", "deutschrap"}},
        {Groove::halay,
         {"halk", "turku*", "turkish folk", "halay", "zeybek", "horon", "oyun havasi"}},
        {Groove::belly,
         {"oryantal", "oriental", "belly", "taarab", "tarab", "arabic", "arab", "khaleeji",
          "levant", "dabke", "maghreb", "egyptian", "iraqi", "khaleeji*", "rai"}},
        {Groove::hula,
         {"reggae*",    "latin*",        "hawai*",        "world*",    "dunya",     "salsa",
          "samba",      "bachata",       "cumbia",        "merengue",  "dancehall", "afro*",
          "african",    "africa*",       "tropical",      "calypso",   "soca",      "flamenco",
          "brazil*",    "brezilya*",     "mpb",           "hula",      "aloha",     "lovers rock",
          "dub",        "reggaeton",     "spanish",       "espanol",   "bolero*",   "tropikal",
          "baladas",    "alternativo",   "mexican*",      "mexicana",  "raices",    "tex mex",
          "mariachi",   "ranchera",      "norteno*",      "corrido*",  "tango",     "mambo",
          "cuban",      "timba",         "guajira",       "guaracha",  "chachacha", "axe",
          "forro",      "pagode",        "sertanejo",     "choro",     "frevo",     "baile",
          "caribbean",  "amapiano",      "gqom",          "kwaito",    "highlife",  "soukous",
          "kizomba",    "kuduro",        "alte",          "afrikaans", "benga",     "bongo flava",
          "chimurenga", "coupe decale",  "fuji",          "genge",     "kwassa",    "mapouka",
          "maskandi",   "mbalax",        "ndombolo",      "zouglou",   "asia",      "europe",
          "australia",  "north america", "south america", "iberia",    "france",    "japan",
          "israeli",    "farsi",         "persian*"}},
        {Groove::acoustic,
         {"country", "folk", "singer", "songwriter", "soz yazari", "acoustic", "akustik",
          "bluegrass", "americana", "honky tonk", "cowboy"}},
        {Groove::headbang,
         {"metal*", "heavy", "thrash", "doom", "death", "hardcore", "industrial", "goth",
          "hard rock"}},
        {Groove::sway,
         {"jazz",
          "caz",
          "blues",
          "soul",
          "r b",
          "rnb",
          "indie",
          "alternative",
          "alternatif",
          "alt",
          "lo fi",
          "lofi",
          "chill*",
          "bossa*",
          "gospel",
          "christian",
          "vocal",
          "vokal",
          "sanat",
          "fasil",
          "ozgun",
          "easy listening",
          "ballad*",
          "slow",
          "romanti*",
          "motown",
          "doo wop",
          "quiet storm",
          "standards",
          "lounge",
          "swing",
          "big band",
          "bop",
          "bebop",
          "dixieland",
          "ragtime",
          "fusion",
          "downtempo",
          "traditional*",
          "trad song",
          "trad theater",
          "oldies",
          "adult contemporary",
          "soft rock",
          "inspirational",
          "worship",
          "ccm",
          "ghazal*",
          "celtic",
          "fado",
          "enka",
          "kayokyoku",
          "jewish",
          "rabindra sangeet",
          "chanson",
          "bard",
          "romance"}},
        {Groove::guitar, {"rock", "grunge", "garage", "glam", "prog*"}},
        {Groove::drums, {"funk*", "ska", "punk"}},
        {Groove::pump,
         {"dance", "dans", "electro*", "elektro*", "edm", "house", "techno", "tekno", "trance",
          "club", "synth*", "bass", "dubstep", "idm", "jungle"}},
        {Groove::dance, {"pop",          "disco",          "party",
                         "kids",         "cocuk",          "children*",
                         "sing along",   "new wave",       "surf",
                         "rockabilly",   "jam band*",      "british invasion",
                         "mandopop",     "cantopop",       "deutschpop",
                         "britpop",      "anime",          "trot",
                         "dangdut",      "polka",          "klezmer",
                         "zydeco",       "cajun",          "bollywood",
                         "bhangra",      "indian",         "tamil",
                         "telugu",       "kannada",        "malayalam",
                         "marathi",      "punjabi",        "bhojpuri",
                         "haryanvi",     "gujarati",       "rajasthani",
                         "bengali",      "assamese",       "odia",
                         "urdu",         "pinoy",          "pilipino",
                         "manilla",      "disney",         "march*",
                         "karaoke",      "fitness",        "workout",
                         "exercise",     "musicals",       "shows",
                         "broadway",     "drinking songs", "christmas*",
                         "xmas",         "holiday",        "chanukah",
                         "hanukkah",     "easter",         "halloween",
                         "thanksgiving", "turkish",        "turk",
                         "turkce"}},
    };
    return table;
}

// Looked up in the title and album when the genre matched no row. A word can mean something else
// here: "guitar" gives the guitar groove, while as a genre it gives meditate. Some stems of the
// genre table are whole words here, so "metal" does not take a title such as "Metallic".
const GrooveWords& titleWords() {
    static const GrooveWords table = {
        {Groove::dertli, {"arabesk*", "fantezi*", "emo", "sadcore"}},
        {Groove::meditate,
         {"ambient", "new age", "meditation", "piano", "piyano", "instrumental", "enstruman*",
          "relaxation", "sleep", "nature", "doga", "spa"}},
        {Groove::conduct,
         {"classical", "klasik*", "soundtrack*", "film", "score", "opera", "orchestra*",
          "orkestra*", "symphon*", "senfoni*"}},
        {Groove::breakdance,
         {"hip hop", "hiphop", "rap", "trap", "drill", "grime", "breakbeat*", "drum bass",
          "drum n bass", "dnb", "urban"}},
        {Groove::halay, {"halk", "halay", "turku*", "zeybek", "horon"}},
        {Groove::belly, {"oryantal", "oriental", "belly", "arabic"}},
        {Groove::hula,
         {"reggae*", "latin*",   "hawai*",   "world",     "dunya", "salsa",    "samba",
          "bachata", "cumbia",   "merengue", "dancehall", "afro*", "tropical", "calypso",
          "soca",    "flamenco", "brazil*",  "brezilya*", "mpb",   "hula",     "aloha"}},
        {Groove::acoustic,
         {"singer", "songwriter", "soz yazari", "folk", "acoustic", "akustik", "country"}},
        {Groove::headbang, {"metal", "heavy"}},
        {Groove::sway, {"jazz",    "caz",    "blues",       "soul",       "r b",
                        "rnb",     "indie",  "alternative", "alternatif", "lo fi",
                        "lofi",    "chill*", "bossa*",      "gospel",     "christian",
                        "vocal",   "vokal",  "sanat",       "fasil",      "easy listening",
                        "ballad*", "slow",   "romanti*"}},
        {Groove::guitar, {"rock", "gitar", "guitar"}},
        {Groove::drums, {"funk*", "punk", "davul", "drum"}},
        {Groove::pump,
         {"dance", "dans", "electro*", "elektro*", "edm", "house", "techno", "tekno", "trance",
          "club"}},
        {Groove::dance, {"pop", "disco", "party", "synth*", "kids", "cocuk", "children*"}},
    };
    return table;
}

// The text must come from words(), since the search relies on one space before and after each
// word. A whole word is sought with both spaces, so "rap" is not found in " trap "; a stem is
// sought with the leading space only, so "chill*" is found in " chillout ". Entries of several
// words need no special case.
bool matches(const Words& words, const std::string& text) {
    for (std::string_view word : words) {
        if (word.ends_with('*')) {
            // The loop variable is a copy of the view, so cutting the star leaves the table as it
            // was.
            word.remove_suffix(1);
            if (text.find(" " + std::string(word)) != std::string::npos) return true;
        } else if (text.find(" " + std::string(word) + " ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The place of the row decides, not the place of the word in the text: for the genre "Pop/Rock",
// genreWords() gives guitar, whose row comes before dance, though "pop" is read first. Without a
// hit the result is empty and the caller goes on to its next source.
std::optional<Groove> firstMatch(const GrooveWords& table, const std::string& text) {
    for (const auto& [groove, words] : table)
        if (matches(words, text)) return groove;
    return std::nullopt;
}

}  // namespace

// Works in three passes: lower case and dotless i on the UTF-8 bytes, then the folding of accents,
// then a split into words over whole code points. matches() depends on the exact spacing of the
// result: "R&B/Soul" becomes " r b soul ".
std::string ClawdAnimation::words(std::string_view text) {
    std::string lower = rt::lowercased(text);
    std::string dotless;
    for (size_t i = 0; i < lower.size(); ++i) {
        // Dotless i is a letter of its own, not an i with a mark, so removing diacritics alone
        // would leave it and "yalnız" would miss "yalniz*". It takes two bytes in UTF-8: the pair
        // is compared, one "i" is written, and the extra step passes the second byte. At the last
        // byte the comparison sees a single byte and fails.
        if (lower.compare(i, 2, "\u0131") == 0) {
            dotless += 'i';
            ++i;
        } else {
            dotless += lower[i];
        }
    }
    std::u32string folded = rt::utf8ToUtf32(rt::foldCaseAndDiacritics(dotless, ""));
    std::string out = " ";
    std::u32string piece;
    // Closes the current word with one trailing space. An empty piece is skipped, so a run of
    // separators such as " - " adds nothing and words stay one space apart.
    auto flush = [&] {
        if (piece.empty()) return;
        out += rt::utf32ToUtf8(piece) + " ";
        piece.clear();
    };
    for (char32_t c : folded) {
        // Marks stay in the word, as a combining mark that survives the folding would otherwise
        // cut it in two. Numbers stay for entries such as "21st century".
        if (rt::isLetter(c) || rt::isMark(c) || rt::isNumber(c))
            piece.push_back(c);
        else
            flush();
    }
    // The last word may have no separator after it; without this call it would be lost.
    flush();
    // An empty text is two spaces.
    return out == " " ? "  " : out;
}

// The first source that answers ends the search: refusals, two exact genres, mood words, genre
// words, title words, then a pick by hash. The result is empty only for spoken audio. It depends
// on the arguments alone, so the same song gets the same dance each time.
std::optional<ClawdAnimation::Groove> ClawdAnimation::groove(
    std::string_view genre, std::string_view title, std::string_view album,
    const std::optional<std::string>& bundleID) {
    const std::string g = words(genre);
    // The space keeps the last word of the title apart from the first of the album: "Slow" and
    // "Dance" do not become "slowdance".
    const std::string t = words(std::string(title) + " " + std::string(album));
    // The player outweighs the tags: these apps give no dance even for the genre "Pop". Without an
    // identifier, the genre alone decides whether the audio is spoken.
    if (bundleID && spokenApps().contains(*bundleID)) return std::nullopt;
    if (matches(noDanceWords(), g)) return std::nullopt;
    // Compares the whole genre, so "Turkish" alone gives halay while "Turkish Pop" goes on to the
    // tables. Standing before the mood words, it keeps halay even for a sad title.
    if (g == " turkish " || g == " turk halk muzigi ") return Groove::halay;
    if (auto mood = firstMatch(moodWords(), t)) return mood;
    if (auto byGenre = firstMatch(genreWords(), g)) return byGenre;
    if (auto byTitle = firstMatch(titleWords(), t)) return byTitle;
    static const Groove fallback[] = {Groove::dance, Groove::hula, Groove::sway,
                                      Groove::breakdance};
    // The hash lies in 0 to 65535, so the index is never negative: 1234 % 4 is 2, which is sway.
    // The divisor must equal the number of entries above. The title goes in as written, not
    // through words(), so a change of case can change the dance.
    return fallback[stableHash(title) % 4];
}

}  // namespace agents
