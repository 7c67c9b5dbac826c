import { beforeEach, describe, expect, it } from "vitest";
import { KelvoMarkdown, renderMarkdown, setMindMapServer } from "../src/markdown";

const { render, inline } = KelvoMarkdown;

describe("inline", () => {
  it.each([
    ["plain <b>bold</b> & more", "plain &lt;b&gt;bold&lt;/b&gt; &amp; more"],
    ["use `a<b>` here", "use <code>a&lt;b&gt;</code> here"],
    ["**strong** and *em*", "<strong>strong</strong> and <em>em</em>"],
    ["**a `b` c**", "<strong>a <code>b</code> c</strong>"],
    ["**a *b* c**", "*<em>a </em>b<em> c</em>*"], // no asterisk may sit inside bold
    ["`**not bold**`", "<code>**not bold**</code>"],
    ["a `` b", "a `` b"],
    [
      "see https://example.com/a.",
      `see <a class="ext" href="https://example.com/a" target="_blank" rel="noopener noreferrer">https://example.com/a</a>.`,
    ],
    [
      "(https://example.com/x)",
      `(<a class="ext" href="https://example.com/x)" target="_blank" rel="noopener noreferrer">https://example.com/x)</a>`,
    ],
    [
      "[Docs](https://example.com/docs)",
      `<a class="ext" href="https://example.com/docs" target="_blank" rel="noopener noreferrer">Docs</a> <span class="link-domain">(example.com)</span>`,
    ],
    [
      "[https://example.com/](https://example.com/)",
      `<a class="ext" href="https://example.com/" target="_blank" rel="noopener noreferrer">https://example.com/</a>`,
    ],
    ["[x](javascript:alert(1))", "x)"],
    ["[x](data:text/html,hi)", "x"],
    ["[x](https://user:pw@example.com/)", "x"],
    ["[x](https://user@example.com/)", "x"],
    ["[x](//example.com/)", "x"],
    ["[x](https://exa\u0001mple.com/)", "x"],
    ["[<b>](https://example.com/)", `<a class="ext" href="https://example.com/" target="_blank" rel="noopener noreferrer">&lt;b&gt;</a> <span class="link-domain">(example.com)</span>`],
    ["https://a.example/?q=\"x\"'y", `<a class="ext" href="https://a.example/?q=%22x%22%27y" target="_blank" rel="noopener noreferrer">https://a.example/?q=&quot;x&quot;&#39;y</a>`],
    ["https://user:pw@example.com/", "https://user:pw@example.com/"],
    ["ftp://example.com", "ftp://example.com"],
  ])("%s", (text, html) => expect(inline(text)).toBe(html));
});

describe("render", () => {
  it.each([
    ["", ""],
    [null, ""],
    ["one\ntwo\n\nthree", "<p>one<br>two</p><p>three</p>"],
    ["a\r\nb", "<p>a<br>b</p>"],
    ["# Title", "<h2>Title</h2>"],
    ["###### Six", "<h6>Six</h6>"],
    ["####### Seven", "<p>####### Seven</p>"],
    ["#NoSpace", "<p>#NoSpace</p>"],
    ["```js\nlet a = '<x>';\n```", `<div class="code-block"><div class="code-toolbar"><span>js</span><button type="button" data-copy-code aria-label="Copy code">Copy code</button></div><pre><code>let a = &#39;&lt;x&gt;&#39;;</code></pre></div>`],
    ["```\nopen", `<div class="code-block"><div class="code-toolbar"><span>Code</span><button type="button" data-copy-code aria-label="Copy code">Copy code</button></div><pre><code>open</code></pre></div>`],
    ["````\na\n```\nb\n````\nafter", `<div class="code-block"><div class="code-toolbar"><span>Code</span><button type="button" data-copy-code aria-label="Copy code">Copy code</button></div><pre><code>a\n\`\`\`\nb</code></pre></div><p>after</p>`],
    ["~~~\nx\n~~~ python", `<div class="code-block"><div class="code-toolbar"><span>Code</span><button type="button" data-copy-code aria-label="Copy code">Copy code</button></div><pre><code>x</code></pre></div>`],
    ["```c#\nx", "<p>```c#<br>x</p>"],
    ["- a\n- b", "<ul><li>a</li><li>b</li></ul>"],
    ["* a\n• b", "<ul><li>a</li><li>b</li></ul>"],
    ["- a\n1. b\n2. c", "<ul><li>a</li></ul><ol><li>b</li><li>c</li></ol>"],
    ["- a\nplain", "<ul><li>a</li></ul><p>plain</p>"],
    ["para\n- item", "<p>para</p><ul><li>item</li></ul>"],
    ["> one\n> two", "<blockquote>one</blockquote><blockquote>two</blockquote>"],
    [">no space", "<p>&gt;no space</p>"],
    ["<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"],
  ])("%j", (text, html) => expect(render(text)).toBe(html));

  it("renders a table with header cells and as many body cells as the header", () => {
    const html = render("| A | *B* |\n|:---|---:|\n| 1 | 2 | 3 |\n| only |\nafter");
    expect(html).toBe(
      `<div class="table-scroll" tabindex="0" role="region" aria-label="Table"><table>` +
        `<thead><tr><th scope="col">A</th><th scope="col"><em>B</em></th></tr></thead>` +
        `<tbody><tr><td>1</td><td>2</td></tr><tr><td>only</td><td></td></tr></tbody></table></div><p>after</p>`,
    );
  });

  it("a single-column delimiter is not a table", () => {
    expect(render("| A |\n|---|")).toBe("<p>| A |<br>|---|</p>");
  });
});

describe("renderMarkdown and mind maps", () => {
  const id = "0123ABCD-4567-89ab-cdef-0123456789AB";
  beforeEach(() => setMindMapServer(""));

  it("turns a whole mind-map line into a dashboard link on the signed-in server", () => {
    setMindMapServer("https://kelvo.example.com/");
    expect(renderMarkdown(`Here:\n[[mindmap:${id}]]`)).toBe(
      `<p>Here:<br><a class="ext" href="https://kelvo.example.com/dashboard/maps/${id}" target="_blank" rel="noopener noreferrer">Open the mind map</a> <span class="link-domain">(kelvo.example.com)</span></p>`,
    );
  });

  it("without a server address the line reads a plain note", () => {
    expect(renderMarkdown(`[[mindmap:${id}]]`)).toBe("<p>(mind map in your dashboard)</p>");
    setMindMapServer("kelvo://app");
    expect(renderMarkdown(`[[mindmap:${id}]]`)).toBe("<p>(mind map in your dashboard)</p>");
  });

  it("leaves the same text inside a sentence alone", () => {
    setMindMapServer("https://kelvo.example.com");
    expect(renderMarkdown(`see [[mindmap:${id}]] now`)).toBe(`<p>see [[mindmap:${id}]] now</p>`);
  });
});

describe("fuzz: random markup-heavy input", () => {
  const ALLOWED = new Set(["P", "BR", "DIV", "SPAN", "BUTTON", "PRE", "CODE", "TABLE", "THEAD", "TBODY", "TR", "TH", "TD",
    "H2", "H3", "H4", "H5", "H6", "UL", "OL", "LI", "BLOCKQUOTE", "STRONG", "EM", "A"]);
  const ALLOWED_ATTRIBUTES = new Set(["class", "href", "target", "rel", "type", "data-copy-code", "aria-label", "tabindex", "role", "scope"]);
  const PIECES = ["<", ">", "<script>", "</p>", "<img src=x onerror=alert(1)>", '"', "'", "&", "`", "```", "~~~", "*", "**",
    "[", "]", "(", ")", "|", "|---|---|", "# ", "- ", "1. ", "> ", "\n", "\n\n", " ", "http://", "https://", "javascript:",
    "data:", "mailto:x", "user:pw@", "example.com", "x", "é", "\u0000", "\t", "onclick=", "<a href='javascript:1'>", "](",
    "[l](", "javascript:alert(1)", "data:text/html,x", "http://u:p@h.example/", "file:///etc/passwd"];

  let seed = 12345;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return seed / 2 ** 31;
  };

  it("yields only allowed elements and attributes, and only http(s) links without credentials", () => {
    for (let round = 0; round < 1500; round++) {
      let text = "";
      const count = 5 + Math.floor(random() * 60);
      for (let i = 0; i < count; i++) text += PIECES[Math.floor(random() * PIECES.length)];
      const host = document.createElement("div");
      host.innerHTML = renderMarkdown(text);
      for (const el of host.querySelectorAll("*")) {
        expect(ALLOWED.has(el.tagName), `${el.tagName} from ${JSON.stringify(text)}`).toBe(true);
        for (const attr of el.getAttributeNames()) expect(ALLOWED_ATTRIBUTES.has(attr), attr).toBe(true);
        if (el.tagName === "A") {
          const url = new URL(el.getAttribute("href")!);
          expect(["http:", "https:"]).toContain(url.protocol);
          expect(url.username + url.password).toBe("");
        }
      }
    }
  });
});
