/*
 * Serves the in-app help guide: a fixed list of sections, each an id, a title and a body, plus one
 * separate section about keyboard keys. The main list and the keys section are each built once on
 * first use and handed out by const reference. appHelpScreenSections copies the main list and puts
 * the keys section last, while appHelpById searches the main list alone. Bodies mark bold spans
 * with double asterisks and separate paragraphs with blank lines. helpBodyRuns turns a body into
 * plain and bold runs with the asterisks dropped, so a view can style each run.
 */
#include "features/home/app_help_catalog.h"

#include <QRegularExpression>

// The function-local static is built on the first call only, with initialization made thread-safe
// by the C++ rules for local statics. Every later call returns a reference to that same list,
// which lives until the program ends. The entry order here is the order sections appear in
// appHelpScreenSections, so moving an entry moves it on screen. Each entry holds three strings in
// order: the id that appHelpById compares against, the title, and the body.
const QList<AppHelpSection> &appHelpCatalog() {
  // Titles and bodies go through QString::fromUtf16 with u-prefixed literals, so characters such
  // as the curly apostrophe, the ellipsis and the em dash are stored as UTF-16 at compile time.
  // Bodies split paragraphs with \n\n and mark bold with paired double asterisks. A bold span must
  // open and close on one line, because helpBodyRuns does not match across a line break and would
  // leave the markers as visible text. Ids must stay distinct, since appHelpById returns the first
  // match and a repeated id would hide the later entry.
  static const QList<AppHelpSection> catalog = {
      {QStringLiteral("what_is"), QString::fromUtf16(u"What is Norvane Varev?"),
       QString::fromUtf16(
           u"Norvane Varev makes a tale and plays it, for when a text message is not enough. A tale can hold "
           u"a photo, a video, and audio.\n\nA page can offer up to 10 choices. Sideways, the first 5 stay "
           u"on the right and the rest sit on the left. Upright, they stay in one stack under the "
           u"picture.\n\nA back button and a swipe both go back one page. On a page without choices, a swipe "
           u"the other way goes to the next page. The info icon opens this guide. The gear to its right "
           u"opens Settings.")},
      {QStringLiteral("other_apps"), QString::fromUtf16(u"Other Veltrane apps"),
       QString::fromUtf16(
           u"The card opens the other Veltrane apps. The sentence comes from the site. If the site cannot be "
           u"loaded, the card still says Check out our other apps. It shows after you send a tale, and at "
           u"the bottom of Creator until you tap it once. Someone opening a tale link does not see it.")},
      {QStringLiteral("creator"), QString::fromUtf16(u"Creator"),
       QString::fromUtf16(
           u"Choose Creator on the device that makes the tale. **New tale** starts a tale. Tap a tale to "
           u"edit it. The page count sits under the icons.\n\n**Export** writes the tale to the Norvane "
           u"Varev folder in Downloads. Settings can choose another folder, and Import uses that same "
           u"folder. Each export is a new file named after the tale, with -Export-, a date-time stamp, and "
           u".nvq. A file already there stays.\n\n**Clone** makes a copy named after the tale, with -Copy- "
           u"and a stamp from this device’s clock. **Send** makes a link. **Delete** removes the tale. It "
           u"asks first when Confirm before delete is on.\n\nThe help icon opens this guide. Creator does "
           u"not import tales. The Reader’s download icon does. Opening a .nvq file from the file manager "
           u"opens it in the app when it is a valid tale.\n\nSend asks first. **On this Wi-Fi** shows a code "
           u"and a Share button that sends the address. The code stays until Close, and nothing is uploaded. "
           u"**Outside Wi-Fi** uploads the tale, then shows the tale-link code and a Share button. The "
           u"camera reads the app’s link and opens the app. Share sends a web link for a message. Both open "
           u"the same tale, and neither asks to sign in.\n\nGoogle Drive must be linked in Settings before "
           u"Outside Wi-Fi. Until then the screen says so. When Keep Drive Clean is on, the message also "
           u"says how many days the link will last.\n\nFor a Wi-Fi send, both devices use the same Wi-Fi, "
           u"and the other device must have the app. The screen says Waiting, then Sending. A log under the "
           u"code says Connected to, then Sent to, for each device. Close wipes that log.\n\nLeaving a page "
           u"saves its words. Leaving Edit tale saves the whole tale. While that save runs, Saving covers "
           u"the screen and taps wait.\n\nA tale holds any number of pages, and up to 10 choices on a page. "
           u"On Edit tale, drag a page by its handle. Paths shows where the pages lead.")},
      {QStringLiteral("reader"), QString::fromUtf16(u"Reader"),
       QString::fromUtf16(
           u"Choose Reader on the phone that plays the Tale.\n\nWhen the choices are taller than the space, "
           u"that stack scrolls. The picture stays put.\n\nA swipe toward the next page goes forward when "
           u"the page has no choices. A swipe the other way goes back. A page with choices goes back "
           u"only.\n\nThe back arrow stays off on the first page. On a later page, before this play has left "
           u"a page, the arrow shows when one other page leads here, and it opens that page. When more than "
           u"one page leads here, the arrow stays off until this play leaves a page. Then it returns to the "
           u"page you just left. A swipe to go back follows that same arrow. When a choice covers an arrow, "
           u"that arrow moves to the clear gap nearest the center. If two gaps are the same distance, it "
           u"moves up.\n\nOpening a tale shows the pages already visited on this phone. The first visit "
           u"starts at the beginning. Tap a page to play it. A choice not yet taken is listed under a page "
           u"already reached. Pages and choices not yet reached stay off that list. The list stays on this "
           u"phone. It is not part of the tale file.\n\nThe Reader plays the tale as the Creator made it. It "
           u"is a player, not an editor. Previous and Next are circled chevrons. Next is hidden on the last "
           u"page, and on a page that asks for a choice. On Linux, and on DeX with a keyboard, Left does "
           u"what Back does and Right does what Next does. Theater can hide the arrows, and the keys still "
           u"work. The controls are there, and theater mode hides them. When a video ends, theater stays as "
           u"it was. With the arrows showing, a replay icon plays that video again. When Loop video is on, "
           u"the video starts again by itself and keeps going until the reader leaves that page. The replay "
           u"icon stays hidden while it does.\n\nTurning the page keeps the previous page up until the next "
           u"video is ready. The tale name stays on the list. It is not shown while the tale "
           u"plays.\n\nOrientation is free (portrait or landscape).")},
      {QStringLiteral("confirm_delete"), QString::fromUtf16(u"Confirm before delete"),
       QString::fromUtf16(
           u"This starts on. While it is on, deleting a tale or a page asks first. Turn it off and those "
           u"delete right away.\n\nWhen other pages’ choices point at the page you are deleting, it always "
           u"asks. The list names those pages, and a long list scrolls. Choices that point there are "
           u"removed. If a page has fewer than 2 choices left, it continues to the next page.\n\nDiscarding "
           u"a page you cannot save still asks. Clean Drive still asks.")},
      {QStringLiteral("phone_theme"), QString::fromUtf16(u"Theme in Settings"),
       QString::fromUtf16(
           u"Settings opens with Theme. The theme page shows one theme per row. The row you tap stays "
           u"selected, and the colors change with it. **Apply** saves the theme. Leaving without Apply keeps "
           u"the saved theme.\n\nThis is the default theme on this device. A new tale starts on it, and the "
           u"Creator list and the Reader list use it. Until Apply, the change is only a preview.\n\nEditing "
           u"a tale uses the theme saved on that tale. Playing a tale uses that same theme, not this "
           u"default. The home screen always keeps the app’s own look.")},
      {QStringLiteral("tale_theme"), QString::fromUtf16(u"Tale theme"),
       QString::fromUtf16(u"This theme belongs to this tale only. The editor uses it while you work on the "
                          u"tale.\n\nAnyone who plays the tale sees it, even when their device’s default "
                          u"theme is different.\n\nIt changes neither Settings nor the other tales.")},
      {QStringLiteral("two_choices"), QString::fromUtf16(u"Choices"),
       QString::fromUtf16(
           u"The choice switch sets how a page goes on. Off, a tap on the page goes to the next page in the "
           u"list. On, the page asks the reader to pick. Each choice has words and a page it goes to.\n\nA "
           u"page holds up to 10 choices. **Add choice** waits at 10. **Remove** brings a page back down to "
           u"2. Drag the handle beside a choice to reorder the choices. Its words and the page it goes to "
           u"move with it.\n\nThe preview at the top of the page is the Reader, with the same controls as "
           u"Preview controls. Play, Loop video, and Mute video work there. Previous and Next sit beside the "
           u"title, and Next is hidden on the last page. The trash sits next to **Theater**, a switch that "
           u"starts off. Help is at the top right. Turn the device to see the other layout. The edit "
           u"controls are under the line.\n\nThe switch stays off until the tale has another page to send "
           u"someone to.\n\nSideways, the first 5 choices stay on the right and choices 6 to 10 sit on the "
           u"left. The picture stays put. Five or fewer stay on the right. Upright, every choice stays in "
           u"one stack under the picture.\n\n**Back to** sits above the choices. Its words start as Back and "
           u"can be changed. Empty words show … on the button, as for a choice without words. Its Goes to "
           u"starts on the first other page, as for a new choice.\n\nTurning Back to on greys out the "
           u"choices below, and they cannot be edited. The Reader then shows only that one button. The other "
           u"choices stay saved and come back when Back to is turned off. Paths and the flowchart show that "
           u"one link.\n\n**Goes to** opens a list. Each row shows a page’s picture and name, and the list "
           u"says from which page someone is being sent. Choices and Back to use the same list.")},
      {QStringLiteral("page_marks"), QString::fromUtf16(u"Page marks"),
       QString::fromUtf16(
           u"Each page row shows a small picture when the page has a photo. A video shows a still of its "
           u"first frame. The video does not play. Until that still is ready, the square stays empty. A "
           u"large photo shows a photo icon.\n\nThe row reads Page 4 of 12. A name sits under that, smaller "
           u"than the story line, and wraps so the row grows. Drag the handle to move the page.\n\nThe marks "
           u"beside it are only the ones that apply. A notes mark is a text page. A video mark is a video. A "
           u"photo mark is a photo. An audio mark means a clip was added. A muted mark means the video’s own "
           u"sound is off. A loop mark means the video keeps playing until the reader leaves the page, or an "
           u"added clip repeats until the video ends. One mark covers either. No loop mark means the video "
           u"plays once and the clip plays once.")},
      {QStringLiteral("picture_sound"), QString::fromUtf16(u"Picture and sound"),
       QString::fromUtf16(
           u"A page has one picture. Pick a photo or a video, or take a photo or record a video. Once a "
           u"picture is on the page, those buttons become Replace, in that same order.\n\nA video shows its "
           u"first frame, with a play icon in the middle while it is not playing. The icon hides while it "
           u"plays. Replace a video and that first frame updates at once. It stays paused, with the play "
           u"icon. Tap it to play. Tap again to pause. When it ends, a tap plays from the start. Mute video "
           u"keeps that playback quiet. An added clip still plays. The loop icon, beside the audio buttons "
           u"when the page has a video, repeats that clip until the video ends. It starts on. Turn it off "
           u"and the clip plays once. Loop video is a switch under Mute video. It starts off. Turn it on and "
           u"the video starts again when it ends, and it keeps going until the reader leaves the page. "
           u"Replay stays hidden. The clip’s loop icon stays its own control.\n\nTake photo and Record video "
           u"are quiet when this device has no camera. On Linux they turn on when that computer has a "
           u"camera. Pick photo and Pick video stay. Record audio is quiet when it has no microphone. A "
           u"camera with no microphone can still record a silent video. Pick photo, Pick video, and Pick "
           u"audio stay available.\n\nPick a clip or record audio. It plays with the page. Once a clip is on "
           u"the page, those buttons become Audio. Remove audio clears it. Mute video turns off the sound "
           u"inside the video. The separate clip can still play.\n\nWhen a picture is already on the page, "
           u"Replace sits under the line, then Mute video, then Loop video, then the audio controls. A page "
           u"with no picture keeps Pick photo, Pick video, Take photo, and Record video. The page list shows "
           u"the new picture as soon as you return from this page.\n\nA photo is made smaller so it still "
           u"looks good on a phone or tablet. A video is made smaller the same way. If it cannot be made "
           u"small enough, it is not added. The copy in the tale leaves out the location and the camera "
           u"details. The picture stays upright. The date taken stays when the photo had one. A photo or a "
           u"video that cannot be cleaned is not added. The original file stays as it is.")},
      {QStringLiteral("text_page"), QString::fromUtf16(u"Text page"),
       QString::fromUtf16(
           u"The words fill the screen, in this tale’s colors. They use the largest size that still shows "
           u"all of them.\n\nA photo, a video, or a sound is optional. A picture fills the screen and is "
           u"cropped to the phone, then dimmed so the words stay easy to read. A text page needs "
           u"words.\n\nWith the arrows showing, the words sit in the middle of the open picture, clear of "
           u"the arrows and the choice buttons. **Theater** hides the arrows and the bars, and the words "
           u"stay in that middle, still clear of the choices. Turning the phone measures the words again.")},
      {QStringLiteral("preview_controls"), QString::fromUtf16(u"Preview controls"),
       QString::fromUtf16(
           u"The preview at the top of the page is what the Reader will show. It keeps the Reader’s shape, "
           u"sits against the header, and fits under the title, so the whole page shows. Scroll for the "
           u"controls. The picture, the line, and the choices use the same layout. A line sits under the "
           u"preview. The edit controls are under that line.\n\nPrevious and Next sit beside the title. Each "
           u"is a chevron in a circle. On Linux, and on DeX with a keyboard, Left is Previous and Right is "
           u"Next. While a text field is being typed in, the keys move the cursor. Next is hidden on the "
           u"last page. The trash sits next to **Theater**. This Help icon is the one in the top "
           u"corner.\n\n**Theater** is a switch, and it starts off. On hides the arrows. Off shows them. "
           u"Next and Back in the preview follow the Reader. A video shows a play icon in the middle while "
           u"it is not playing. The icon hides while it plays. A tap on the video plays it. Loop video loops "
           u"it. Mute video keeps it silent. Tap again to pause. When it ends, a tap plays from the start. "
           u"Turn the phone to switch upright and sideways. A choice in the preview opens that page.\n\nThe "
           u"preview updates as you type, add, remove, or drag a choice.")},
      {QStringLiteral("page_label"), QString::fromUtf16(u"Page label"),
       QString::fromUtf16(
           u"Optional. It sits above the line. Leave it empty and the page has no name.\n\nOn the page list "
           u"the row stays Page 4 of 12. The name sits under that, smaller than the story line. A long name "
           u"wraps and the row grows. The one path and the flowchart say Page 4 — Forest, and a long name "
           u"wraps there too. The step and the box grow. An ending box wraps, including · Ends. The line "
           u"stays the words under that name. Goes to stays one line and ends in …. The Reader does not show "
           u"the name.\n\nA page with no name stays Page 4 of 12 on the page list. Goes to and Paths say "
           u"Page 4, or Page 4 — the line when the page has words.\n\nTwo pages can share a name. On Goes to "
           u"a long name stays on one line and ends in ….")},
      {QStringLiteral("line"), QString::fromUtf16(u"Line"),
       QString::fromUtf16(u"Optional. The empty box says “Write something (optional)”. Choose Bottom or Top. "
                          u"Bottom sits on the bottom of the picture and grows upward. Top sits on the top "
                          u"and grows downward. The words stay visible in theater.")},
      {QStringLiteral("drive_link"), QString::fromUtf16(u"Google Drive"),
       QString::fromUtf16(
           u"Link uses your Google account. The app creates the tale file on your Drive. It only sees files "
           u"it created.\n\nUnlink forgets the account on this phone. It does not delete files on Drive.")},
      {QStringLiteral("drive_clean"), QString::fromUtf16(u"Keep Drive Clean"),
       QString::fromUtf16(
           u"When this is on, a sent tale is removed from your Drive after the number of days you pick. The "
           u"choices are 1, 3, 7, and 30 days. It starts at 7.\n\nThe cleanup runs the next time you open "
           u"the app. It does not run while the app is closed.\n\nA tale someone already saved on their "
           u"phone stays. A link that has not been opened stops working after the file is removed.\n\nClean "
           u"Drive removes every tale file this app put in the Norvane Varev folder. It asks first. Your "
           u"tales on this phone stay.")},
      {QStringLiteral("import_ways"), QString::fromUtf16(u"Ways to import"),
       QString::fromUtf16(
           u"Every import copies the tale into the app. Creator and Reader both open it from there. A file "
           u"left in Downloads stays there too. Reader’s bar is the download icon and one help icon. That "
           u"help icon opens this guide. Creator’s help icon opens the Creator guide. Creator does not "
           u"import tales.\n\n**Get a tale** has two parts, with a line between them. **Paste a link** takes "
           u"a message or a link. The list shows the shared folder, which starts as Norvane Varev in "
           u"Downloads, and a .nvq left loose in Downloads. The folder icon changes that folder for Export "
           u"and Import.\n\nOpening a .nvq from My Files hands it to Norvane Varev when the file is a valid "
           u"tale. A file that is not a tale is not added. My Files may show the Norvane icon on a "
           u".nvq.\n\nA same-Wi-Fi share saves a .nvq in Downloads on the other phone. Import lists that "
           u"file and the Norvane Varev folder. On Linux, Choose a file opens a .nvq from another folder. "
           u"Chrome may say the connection is not secure. Continue to site still saves the file. Import that "
           u"file to open it in the app.\n\nIf the name is already here, the new tale is named "
           u"original-Import-YYYY-MM-DD-HH-mm-ss.nvq. A free name stays as it is. Import does not replace "
           u"the tale already here.")},
      {QStringLiteral("tale_files"), QString::fromUtf16(u"Tale files"),
       QString::fromUtf16(
           u"A new library includes Zari Vod Idivav and Ver Evuroze ve Vav Aruro. You can play them, change "
           u"them, or delete them. Deleting one does not bring it back.\n\nThe list opens with the tale you "
           u"saved most recently on top. Sort tales changes that. Newest, Oldest, A to Z, and Z to A stay on "
           u"this device for Reader and Creator. Opening a tale does not move it.\n\nA tale stays one file. "
           u"The editor and the Reader keep one page’s picture in memory. Turning the page lets the previous "
           u"picture go. Share, clone, and export copy that file.\n\nSave keeps the tale on this phone. "
           u"Export writes a .nvq to the shared folder in Settings. It starts as Norvane Varev in Downloads. "
           u"The picker opens in that folder. The phone asks once to allow it. The folder must be writable. "
           u"Import uses that same folder, and also lists a .nvq left loose in Downloads. Each export is a "
           u"new file named original-Export-YYYY-MM-DD-HH-mm-ss.nvq. A file already there stays. When it "
           u"saves, a message stays until OK and names the folder and the file. Import reads a .nvq. A file "
           u"that is not a .nvq is refused.\n\nClone makes a second tale named "
           u"original-Copy-YYYY-MM-DD-HH-mm-ss.nvq, using this phone’s clock. You edit the copy.\n\nIf an "
           u"import’s name is already here, the new tale is named original-Import-YYYY-MM-DD-HH-mm-ss.nvq. A "
           u"name that is free stays as it is. Import does not replace the tale already here.\n\nSend still "
           u"makes a link. It does not write the Downloads file.")},
      {QStringLiteral("send_tale"), QString::fromUtf16(u"Send a tale"),
       QString::fromUtf16(
           u"Send asks first. **On this Wi-Fi** shows a code that opens the app and imports the tale, and a "
           u"Share button that sends the address. The code stays up until Close. The other device must have "
           u"the app. Nothing is uploaded.\n\n**Outside Wi-Fi** uploads the tale, then shows the tale-link "
           u"code and a Share button. The camera reads the app’s link and opens the app. Share sends a web "
           u"link, a /t/ address on our site, for a message. Both open the same tale, and neither asks to "
           u"sign in. The title comes from the tale itself.\n\nGoogle Drive must be linked in Settings "
           u"before Outside Wi-Fi. Until then the screen says to link Drive.\n\nA new outside send makes a "
           u"new link. A copy someone already saved stays theirs. When Keep Drive Clean is on, the message "
           u"also says how many days the link will last.")},
      {QStringLiteral("visited_pages"), QString::fromUtf16(u"Pages you have reached"),
       QString::fromUtf16(
           u"Opening a tale in Reader shows the pages this phone has already reached. The first time, that "
           u"list starts at the beginning.\n\nA row shows the page number and the words. An image page shows "
           u"a small picture of the photo and the word Image. A photo that cannot be made that small shows "
           u"the image icon instead. A video page shows a still of its first frame and the word Video. The "
           u"video does not play. Until that picture is ready, that spot stays empty. A words page shows the "
           u"word Words. A sound clip does not add an icon. The Creator’s page name is not shown. Tap the "
           u"row to play from that page.\n\nUnder a page already reached, a choice not yet taken is shown. "
           u"Tap it to take that choice. Pages not yet reached stay off the list, and so do choices on those "
           u"pages.\n\nThis list stays on the phone. It is not saved inside the tale file. Another phone "
           u"that gets the tale starts at the beginning.")},
      {QStringLiteral("get_tale"), QString::fromUtf16(u"Get a tale"),
       QString::fromUtf16(
           u"Paste the link, tap it in a message, or scan the code. The paste box scrolls when the device is "
           u"sideways or the keyboard is open.\n\nThe web link and the app’s own link for the same tale open "
           u"the same file. Nobody signs in.\n\nAn older plain Drive link still opens. A sealed tale opens "
           u"only with its own link.\n\nThe copy you receive is yours. It stays when the sender later "
           u"deletes the Drive file.")},
      {QStringLiteral("paths"), QString::fromUtf16(u"Paths"),
       QString::fromUtf16(
           u"Paths, on Edit tale, shows how many paths and endings this tale has, then the notes.\n\nOne "
           u"path and Flowchart sit under that. One path is one route. At a choice, tap the other answer to "
           u"follow that way.\n\nFlowchart draws every page. Horizontal and Vertical sit under that. It "
           u"starts in the direction the phone is held. Turning the phone leaves it. Tap the other name to "
           u"change it. An arrow is a way forward. The words on an arrow are the choice, in full, in a small "
           u"border just off that line. When two choices leave the same page, those lines stay apart so the "
           u"borders do not touch. In landscape, the summary and the controls sit on the left, and the chart "
           u"or the one path fills the rest. A line goes around the other pages. Where two lines cross, one "
           u"hops over the other. Pinch and drag to move around it.\n\nA tap on a flowchart box opens a "
           u"summary of that page. Edit this page opens the editor. Close returns to the flowchart. A note "
           u"appears when a page is never played, a loop has no ending, a page can go back, or both choices "
           u"go to the same page. A Back to link is a way back. While it is on, the count follows that "
           u"button and the other choices wait. A return stops that path and counts it. While it is off, the "
           u"choices are used. The one path can follow it, and stops when it returns to a page already on "
           u"that path. Those pages are marked on the chart.")},
  };
  // A reference to the static, not a copy. Callers may hold it for the life of the program, and
  // copying it into a QList is cheap because QList shares its data until one copy is changed.
  return catalog;
}

// Kept out of appHelpCatalog, so appHelpById never finds it, not even by its own id
// windows_hotkeys. It reaches a help screen through appHelpScreenSections or through direct
// callers of this function. Like the catalog, it is built once on the first call and returned by
// const reference.
const AppHelpSection &appHelpKeysSection() {
  // The body holds no double asterisks, so helpBodyRuns returns it as one plain run covering the
  // whole text. Bold added here would be split the same way as in the catalog.
  static const AppHelpSection keys{
      QStringLiteral("windows_hotkeys"), QString::fromUtf16(u"Linux keys"),
      QString::fromUtf16(
          u"These keys work while a tale is playing.\n\nLeft does what Back does. Right does what Next does. "
          u"They still work when Theater hides the arrows. A hidden Next, on a choice page or the last page, "
          u"stays quiet.\n\nTab highlights a choice, then the next one. Shift+Tab goes back. Enter opens the "
          u"highlighted choice. A page with no choices ignores Tab.\n\nSpace pauses a playing video and "
          u"resumes from the same moment. When the clip is already at the end, Space starts it from the "
          u"beginning.\n\nEscape leaves the tale. When Theater is off, the X in the corner does the same.")};
  // Same lifetime rule as the catalog: the reference stays valid for the rest of the program, and
  // each call returns the same object.
  return keys;
}

// Builds the list a help screen shows, returned by value: every catalog section in catalog order,
// then the keys section last. Each call makes its own list, so a caller may reorder, filter or
// trim the result without affecting other callers or the shared static data.
QList<AppHelpSection> appHelpScreenSections() {
  // The copy starts out sharing the static list's data. The append below makes it detach, so the
  // static catalog never gains the keys entry however often this runs.
  QList<AppHelpSection> all = appHelpCatalog();
  // Appending rather than prepending puts the keyboard help after all the feature sections.
  all.append(appHelpKeysSection());
  return all;
}

// Looks up one section by exact, case-sensitive id, searching the catalog from the top and
// returning a copy of the first match. An id with no match gives std::nullopt. This includes an
// empty id, since no catalog id is empty, and windows_hotkeys, because the keys section lives
// outside the catalog. For example, appHelpById("reader") returns the Reader section, while
// appHelpById("Reader") returns nothing.
std::optional<AppHelpSection> appHelpById(const QString &id) {
  // The range loop walks the static list through its const reference, so the search copies nothing
  // until a section matches and then copies only that one.
  for (const AppHelpSection &section : appHelpCatalog())
    if (section.id == id)
      return section;
  // Reached only when the whole list was scanned without a match. The search is linear in the
  // number of catalog sections.
  return std::nullopt;
}

// Splits a body into runs in reading order, each a piece of text and a flag that is true for bold,
// so that joining the runs' text gives the body minus the asterisk pairs of each matched span. For
// example, "Tap **New tale** now" gives {"Tap ", plain}, {"New tale", bold}, {" now", plain}.
// "**Export** writes" gives {"Export", bold}, {" writes", plain}, with no empty run in front. An
// empty string yields an empty list, and text with no bold yields one plain run holding all of it.
QList<HelpBodyRun> helpBodyRuns(const QString &text) {
  // Compiled once and reused across calls. The lazy +? makes each span stop at the nearest closing
  // pair, so "**a** and **b**" gives two bold runs rather than one bold "a** and **b". The span
  // needs at least one character and may not contain \r or \n. So "****" and a pair split across
  // lines are not matched and stay in the plain text, asterisks and all.
  static const QRegularExpression bold(QStringLiteral("\\*\\*([^\\r\\n]+?)\\*\\*"));
  // Filled strictly left to right, so a view can render the runs in list order without sorting.
  QList<HelpBodyRun> runs;
  // Index just past the last text already placed into a run. Everything before it is covered, and
  // the gap from here to the next match is the pending plain text.
  qsizetype at = 0;
  // globalMatch yields non-overlapping matches from left to right, each starting at or after the
  // end of the previous one, which keeps at moving forward only.
  for (auto it = bold.globalMatch(text); it.hasNext();) {
    // Each match covers the whole span including both asterisk pairs. Group 1 holds only the words
    // between them.
    const QRegularExpressionMatch m = it.next();
    // The check skips an empty plain run when a bold span starts the text or directly follows
    // another span. In "**a****b**" the matches cover 0 to 5 and 5 to 10, so the result is just
    // two bold runs, "a" and "b".
    if (m.capturedStart() > at)
      runs.append({text.mid(at, m.capturedStart() - at), false});
    // Group 1 drops the markers, so the bold run holds only the words, for example New tale from
    // **New tale**.
    runs.append({m.captured(1), true});
    // capturedEnd is just past the closing pair, so neither asterisk pair leaks into the next
    // plain run.
    at = m.capturedEnd();
  }
  // Adds the text after the last span, or the whole text when nothing matched. A body ending in a
  // bold span adds nothing here.
  if (at < text.size())
    runs.append({text.mid(at), false});
  // Unmatched asterisks, such as a lone ** with no partner on its line, stay inside the plain runs
  // exactly as they appear in the body.
  return runs;
}
