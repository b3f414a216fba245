// The add-feed dialog's texts in one language; the frame table of that
// language holds them under "addFeed".

export const addFeedJa = {
  title: { metrics: "メトリクスパネルを追加", news: "ニュースフィードを追加" },
  from: "提供元",
  jobFeed: "求人情報のフィードです",
  name: "名前",
  nameTaken: "その名前は別のウィジェットで使われています。",
  replaceNamed: "「{name}」を置き換える",
  useName: "「{name}」を使う",
  where: "どのタブに入れますか？",
  newTab: "新しいタブ…",
  newTabName: "タブの名前",
  newTabSpace: "タブのスペース",
  defaultTabName: { metrics: "レポート", news: "ニュース" },
  dupTitle: "このフィードはすでに「{name}」としてタブ {tab} にあります。",
  dupReplace: "置き換える",
  dupAnother: "もう一つ追加",
  dupHint: {
    metrics: "置き換えるとそのウィジェットがその場で更新されます（名前・タブ・列はそのままです）。",
    news: "置き換えるとそのウィジェットがその場で更新されます（名前とタブはそのままです）。",
  },
  add: "追加",
  working: "提供元に接続しています…",
  retry: "再試行",
  cancelAfterExchange: "API キーはすでに提供元で作成されています。キャンセルする場合は提供元で無効にしてください。",
  loading: "重複を確認しています…",
  disabledNote: {
    metrics: "Metrics ウィジェットは設定でオフになっています。追加すると再びオンになります。",
    news: "News ウィジェットは設定でオフになっています。追加すると再びオンになります。",
  },
  err: {
    claimGone: "コードの期限が切れたか、すでに使われています。提供元に戻ってリンクを作り直してください。",
    unreachable: "提供元に接続できませんでした。",
    badResponse: "提供元から理解できない応答がありました。",
    version: "提供元はこの取り決めの新しいバージョンを使っています。Trovane を更新してください。",
    crossOrigin: "提供元が別のサイトのフィードを返しました。追加しません。",
    hintMismatch: "提供元がリンクに書かれていたものとは違うフィードを返しました。追加しません。",
    writeFailed: "ウィジェットを保存できませんでした。もう一度お試しください。",
  },
};
