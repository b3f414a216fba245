// The add-feed dialog's texts in one language; the frame table of that
// language holds them under "addFeed".

export const addFeedEn = {
  title: { metrics: "Add a metrics panel", news: "Add a news feed" },
  from: "Comes from",
  jobFeed: "This is a job-listings feed",
  name: "Name",
  nameTaken: "That name is already used by another widget.",
  replaceNamed: "Replace “{name}”",
  useName: "Use “{name}”",
  where: "Which tab should it go in?",
  newTab: "New tab…",
  newTabName: "Tab name",
  newTabSpace: "Tab space",
  defaultTabName: { metrics: "Reports", news: "News" },
  dupTitle: "You already have this feed as “{name}” in the {tab} tab.",
  dupReplace: "Replace",
  dupAnother: "Add another",
  dupHint: {
    metrics: "Replacing updates that widget in place (it keeps its name, tab and columns).",
    news: "Replacing updates that widget in place (it keeps its name and tab).",
  },
  add: "Add",
  working: "Connecting to the source…",
  retry: "Retry",
  cancelAfterExchange: "The API key has already been created at the source; if you cancel, revoke it there.",
  loading: "Checking for duplicates…",
  disabledNote: {
    metrics: "The Metrics widget is turned off in Settings: adding will turn it back on.",
    news: "The News widget is turned off in Settings: adding will turn it back on.",
  },
  err: {
    claimGone: "The code expired or was already used — go back to the source and generate the link again.",
    unreachable: "Couldn't reach the source.",
    badResponse: "The source replied with something I don't understand.",
    version: "The source speaks a newer version of this contract: update Trovane.",
    crossOrigin: "The source handed back a feed from another site. Not adding it.",
    hintMismatch: "The source handed back a different feed than the link said. Not adding it.",
    writeFailed: "Couldn't save the widget. Try again.",
  },
};
