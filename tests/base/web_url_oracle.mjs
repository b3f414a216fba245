// Writes what Node's URL class makes of each address below: the fixture that
// tests/base/web_url_test.cpp holds our parser to. With --check FILE it
// compares instead and exits 1 when the fixture is out of date.
// Node's class predates the URL Standard's escaping of "^" in paths and user
// info, so no input here holds one: the standard's own table covers it
// (tests/base/web_url_test.cpp).
import { readFileSync } from "node:fs";

const inputs = [
  "http://example.com",
  "HTTPS://Example.COM:443/a/b?c=d#e",
  "http://example.com:80/",
  "http://example.com:8080",
  "https://example.com:0443/",
  "http://example.com:/x",
  "http://example.com:65535/",
  "http://example.com:65536/",
  "http://example.com:8a/",
  "  http://example.com/\t a \n",
  "http:example.com/x",
  "http:/\\example.com/x",
  "http://user:pass@example.com/",
  "http://user@example.com/",
  "http://:pass@example.com/",
  "http://a@b@example.com/",
  "http://user:p@ss:w@rd@example.com/",
  "http://us er:p\"w@example.com/",
  "http://@example.com/",
  "http://user@/",
  "http://LOCALHOST/",
  "http://app.localhost:3000/",
  "http://127.0.0.1/",
  "http://127.1/",
  "http://0x7f.1/",
  "http://0177.0.0.1/",
  "http://2130706433/",
  "http://0x7f000001/",
  "http://127.0.0.1./",
  "http://256.0.0.1/",
  "http://1.2.3.4.5/",
  "http://1.2.3.09/",
  "http://0x/",
  "http://1.2.3.4x/",
  "http://4294967295/",
  "http://4294967296/",
  "http://192.168.1.1:8080/",
  "http://[::1]/",
  "http://[::1]:8080/x",
  "http://[0:0:0:0:0:0:0:1]/",
  "http://[::ffff:127.0.0.1]/",
  "http://[::ffff:7f00:1]/",
  "http://[::10.0.0.1]/",
  "http://[FE80::1]/",
  "http://[2001:db8:0:0:1:0:0:1]/",
  "http://[2001:0db8:0000:0000:0000:0000:0000:0001]/",
  "http://[1:0:0:2:0:0:0:3]/",
  "http://[::]/",
  "http://[1::2::3]/",
  "http://[:1]/",
  "http://[1:2:3:4:5:6:7:8:9]/",
  "http://[::1.2.3.04]/",
  "http://[::1/",
  "http://exa mple.com/",
  "http://exa%20mple.com/",
  "http://ex%41mple.com/",
  "http://exa<mple.com/",
  "http://example.com/a b/c\"d/<e>/{f}/`h`",
  "http://example.com/a/./b/../c",
  "http://example.com/a/%2e/b/%2E%2e/c/",
  "http://example.com/a/..",
  "http://example.com\\a\\b",
  "http://example.com?q= a'b\"c",
  "http://example.com/#frag ment`<>",
  "http://example.com/?a=1&b=2&c",
  "http://example.com/é",
  "http://münchen.example/",
  "http://MÜNCHEN.Example/straße",
  "https://bücher.example:8443/",
  "http://日本語.example/",
  "http://xn--mnchen-3ya.example/",
  "http://caf%C3%A9.example/",
  "http://",
  "http:///x",
  "https://",
  "ftp://files.example.com:21/a",
  "ws://example.com:80/socket",
  "wss://example.com:443/",
  "file:///etc/hosts",
  "file://localhost/etc/hosts",
  "file://server/share",
  "data:text/plain,hello world",
  "mailto:someone@example.com",
  "javascript:alert(1)",
  "x-custom://Host.Example:99/Path?q#f",
  "x-custom://[::1]:5/",
  "x-custom:/a/../b",
  "1http://example.com/",
  "example.com",
  "",
];

const cases = inputs.map((input) => {
  try {
    const url = new URL(input);
    return {
      input,
      href: url.href,
      protocol: url.protocol,
      username: url.username,
      password: url.password,
      hostname: url.hostname,
      port: url.port,
      pathname: url.pathname,
      search: url.search,
      hash: url.hash,
    };
  } catch {
    return { input, failure: true };
  }
});

const text = JSON.stringify(cases, null, 1) + "\n";
if (process.argv[2] === "--check") {
  if (readFileSync(process.argv[3], "utf8") !== text) {
    console.error("web_url_oracle: the fixture differs from Node's URL class; regenerate it with node tests/base/web_url_oracle.mjs");
    process.exit(1);
  }
  console.log(`web_url_oracle: ${cases.length} addresses agree with Node ${process.version}`);
} else {
  process.stdout.write(text);
}
