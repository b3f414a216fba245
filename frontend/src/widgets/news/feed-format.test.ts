import { describe, expect, it } from "vitest";
import { parseNewsFeed, plainText, type FeedItem, type ParsedFeed } from "./feed-format";

function feedOf(text: string): ParsedFeed {
  const result = parseNewsFeed(text);
  if (!("feed" in result)) throw new Error(`no feed: ${JSON.stringify(result)}`);
  return result.feed;
}

const rss2 = `\uFEFF
<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:content="http://purl.org/rss/1.0/modules/content/">
  <channel>
    <title>Diario</title>
    <link>https://www.diario.example/</link>
    <lastBuildDate>Tue, 10 Jun 2025 08:30:00 GMT</lastBuildDate>
    <item>
      <title>Primera</title>
      <link>https://www.diario.example/a</link>
      <guid>a-1</guid>
      <pubDate>Tue, 10 Jun 2025 08:30:00 GMT</pubDate>
      <dc:creator>Ana</dc:creator>
      <category>Local</category><category>Otra</category>
      <description>A&lt;b&gt;B&lt;/b&gt;&amp;amp;C</description>
    </item>
    <item><link>https://www.diario.example/only-link</link></item>
    <item><description>only a description</description></item>
    <item><title>2024</title><guid>0042</guid><pubDate>not a date</pubDate></item>
    <item>
      <title>It&#8217;s</title><guid>https://www.diario.example/g</guid>
      <description><![CDATA[<p>one</p><p>two &amp;#39;</p>]]></description>
      <content:encoded><![CDATA[<p>Full <b>text</b></p><br/>end]]></content:encoded>
    </item>
  </channel>
</rss>`;

describe("parseNewsFeed", () => {
  it("reads RSS 2.0 items, dates, ids and summaries", () => {
    const feed = feedOf(rss2);
    expect(feed).toMatchObject({ version: 1, title: "Diario", link: "https://www.diario.example/", updatedAt: "2025-06-10T08:30:00.000Z" });
    expect(feed.items).toEqual<FeedItem[]>([
      {
        id: "a-1",
        title: "Primera",
        url: "https://www.diario.example/a",
        summary: "A B &C",
        source: "Ana",
        publishedAt: "2025-06-10T08:30:00.000Z",
        tag: "Local",
      },
      {
        id: "https://www.diario.example/only-link",
        title: "https://www.diario.example/only-link",
        url: "https://www.diario.example/only-link",
        source: "diario.example",
        publishedAt: "",
      },
      { id: "42", title: "2024", publishedAt: "" },
      {
        id: "https://www.diario.example/g",
        title: "It&#8217;s",
        url: "https://www.diario.example/g",
        summary: "Full text\nend",
        source: "diario.example",
        publishedAt: "",
      },
    ]);
    expect(plainText("<p>one</p><p>two &#39;</p>")).toBe("one\ntwo '");
  });

  it("reads RSS 1.0, whose items stand beside the channel", () => {
    const feed = feedOf(`<?xml version="1.0"?>
      <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">
        <channel rdf:about="https://news.example/"><title>Uno</title><link>https://news.example/</link><dc:date>2024-05-01T10:00:00Z</dc:date></channel>
        <item rdf:about="https://news.example/1"><title>One</title><link>https://news.example/1</link><dc:date>2024-05-01T09:00:00Z</dc:date></item>
        <item rdf:about="https://news.example/2"><title>Two</title><link>https://news.example/2</link></item>
      </rdf:RDF>`);
    expect(feed.title).toBe("Uno");
    expect(feed.updatedAt).toBe("2024-05-01T10:00:00.000Z");
    expect(feed.items.map((item) => [item.id, item.publishedAt])).toEqual([
      ["https://news.example/1", "2024-05-01T09:00:00.000Z"],
      ["https://news.example/2", ""],
    ]);
  });

  it("reads Atom links, authors and categories", () => {
    const feed = feedOf(`<feed xmlns="http://www.w3.org/2005/Atom">
      <title>Blog</title><link rel="self" href="https://blog.example/feed.xml"/><link rel="alternate" href="https://blog.example/"/>
      <entry>
        <title>Post</title><id>tag:blog.example,1</id>
        <link rel="self" href="https://blog.example/1.xml"/><link rel="alternate" href="https://blog.example/1"/>
        <author><name>Eva</name></author><category term=" tech "/>
        <updated>2024-03-02T00:00:00Z</updated><summary type="html">&lt;p&gt;Hi&lt;/p&gt;</summary>
      </entry>
      <entry><title>Two links</title><link href="https://blog.example/2"/><link href="https://blog.example/2b"/><author>Raw</author></entry>
      <entry><title>Bad href</title><link href="mailto:x@y">https://blog.example/3</link></entry>
    </feed>`);
    expect(feed.link).toBe("https://blog.example/");
    expect(feed.updatedAt).toBe("2024-03-02T00:00:00.000Z");
    expect(feed.items[0]).toEqual({
      id: "tag:blog.example,1",
      title: "Post",
      url: "https://blog.example/1",
      source: "Eva",
      publishedAt: "2024-03-02T00:00:00.000Z",
      tag: "tech",
      summary: "Hi",
    });
    expect(feed.items[1]).toMatchObject({ url: "https://blog.example/2", source: "Raw" });
    expect(feed.items[2]?.url).toBe("https://blog.example/3");
  });

  it("reads an xhtml title as its div's text", () => {
    const feed = feedOf(`<feed xmlns="http://www.w3.org/2005/Atom">
      <title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml">The <b>Blog</b></div></title>
      <entry>
        <title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml">Less: <em>&lt;</em> and <em>more</em><br/>here</div></title>
        <id>tag:blog.example,1</id>
        <summary type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>One</p><p>Two</p></div></summary>
      </entry>
    </feed>`);
    expect(feed.title).toBe("The Blog");
    expect(feed.items).toEqual([{ id: "tag:blog.example,1", title: "Less: < and more here", summary: "One\nTwo", publishedAt: "" }]);
  });

  it("reads the JSON format, a byte-order mark included", () => {
    const feed = feedOf(
      "\uFEFF" +
        JSON.stringify({
          version: 2,
          title: " Mine ",
          link: " https://mine.example ",
          updatedAt: "ayer",
          items: [
            { title: " Hola ", url: "  https://www.mine.example/x ", extra: 1 },
            { title: "B", id: "b", source: "S", tag: "t" },
          ],
        }),
    );
    expect(feed).toEqual({
      version: 2,
      title: " Mine ",
      link: "https://mine.example",
      updatedAt: "ayer",
      items: [
        { id: "https://www.mine.example/x", title: " Hola ", url: "https://www.mine.example/x", source: "mine.example" },
        { id: "b", title: "B", source: "S", tag: "t" },
      ],
    });
  });

  it.each([
    ["not JSON", "{", { code: "invalidJson" }],
    ["an array", "[]", { code: "notObject" }],
    ["blank updatedAt", '{"updatedAt":" ","items":[]}', { code: "missingUpdatedAt" }],
    ["no items", '{"updatedAt":"x"}', { code: "missingItems" }],
    ["an item that is no object", '{"updatedAt":"x","items":[{"title":"a"},3]}', { code: "itemNotObject", index: 1 }],
    ["an item without title", '{"updatedAt":"x","items":[{"title":"a"},{"title":"b"},{"title":"c"},{"id":"d"}]}', { code: "itemNoTitle", index: 3 }],
    ["truncated XML", "<rss><channel><item><title>cut", { code: "xmlUnparseable" }],
    ["mismatched XML", "<rss><channel></rss>", { code: "xmlUnparseable" }],
    ["XML with no element", "<!-- nothing -->", { code: "xmlEmpty" }],
    ["an Atom with a prefix", '<atom:feed xmlns:atom="http://www.w3.org/2005/Atom"></atom:feed>', { code: "notRssOrAtom" }],
  ])("%s fails with its code", (_name, text, error) => {
    expect(parseNewsFeed(text)).toEqual({ error });
  });

  it("never expands entities a document declares itself", () => {
    const lol = ['<!ENTITY lol "lol">'];
    for (let level = 1; level <= 9; level++) lol.push(`<!ENTITY lol${level} "${`&lol${level - 1 || ""};`.repeat(10)}">`);
    const feed = feedOf(`<?xml version="1.0"?>
      <!DOCTYPE rss [ ${lol.join("\n")} <!ENTITY xxe SYSTEM "file:///etc/passwd"> ]>
      <rss><channel><title>&lol9;</title><item><title>&xxe; &amp; more</title><guid>x</guid></item></channel></rss>`);
    expect(feed.title).toBe("&lol9;");
    expect(feed.items[0]?.title).toBe("&xxe; & more");
  });

  it("keeps the first 2,000 of 10,000 items and makes their ids unique", () => {
    const items = Array.from(
      { length: 10000 },
      (_, index) => `<item><title>t${index}</title><guid>${index < 3 ? "g" : index === 3 ? "g#2" : `i${index}`}</guid></item>`,
    );
    const feed = feedOf(`<rss><channel><title>Big</title>${items.join("")}</channel></rss>`);
    expect(feed.items).toHaveLength(2000);
    expect(feed.items.slice(0, 4).map((item) => item.id)).toEqual(["g", "g#2", "g#3", "g#2#2"]);
  });

  it("keeps script in a title as text and strips it from summaries", () => {
    const feed = feedOf(
      "<rss><channel><item><title>&lt;script&gt;alert(1)&lt;/script&gt;Hi</title><description>&lt;script&gt;x()&lt;/script&gt;ok</description><guid>s</guid></item></channel></rss>",
    );
    expect(feed.items[0]?.title).toBe("<script>alert(1)</script>Hi");
    expect(feed.items[0]?.summary).toBe("x() ok");
  });
});
