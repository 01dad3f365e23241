// Result view states. Most scenarios hand the view a ready reply (the run and
// its buffered events), exactly as a window opened mid-run would get it; a few
// drive the view live through events.

import { deflateSync } from "node:zlib";

const NAMES = {
  santrauka: ["Santrauka", "markdown"],
  vienu_sakiniu: ["Vienu sakiniu", "plain"],
  faktu_patikra: ["Faktų patikra", "markdown"],
  laisko_analize: ["Laiško analizė", "json"],
  atsakymas: ["Atsakymas į laišką", "plain"],
  scam: ["Ar tai SCAM'as?", "json"],
  paaiskink: ["Paaiškink paprastai", "markdown"],
  istaisyti: ["Ištaisyti", "plain"],
  perrasyti: ["Perrašyti", "plain"],
  vertimas: ["Vertimas", "plain"],
};

const RUN_ID = 7;

// A small made-up screenshot of a message: a pale bubble with lines of
// "text", as a PNG data address (what a run on a picture's record carries).
function messagePicture(width = 260, height = 120) {
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    const row = [0];
    for (let x = 0; x < width; x += 1) {
      const bubble = x > 10 && x < width - 30 && y > 12 && y < height - 12;
      const line = bubble && (y - 24) % 20 < 7 && y > 22 && x > 22 && x < width - 50 - ((y * 7) % 40);
      const [r, g, b] = line ? [40, 44, 52] : bubble ? [226, 232, 240] : [250, 250, 250];
      row.push(r, g, b);
    }
    rows.push(Buffer.from(row));
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(body));
    return Buffer.concat([head, body, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(Buffer.concat(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${png.toString("base64")}`;
}

function run(mode, { original = "Pažymėtas tekstas.", hotkey = "Ctrl+Shift+1", options = {}, review, picture } = {}) {
  const [name, output] = NAMES[mode];
  return {
    runId: RUN_ID,
    mode,
    name,
    hotkey,
    original,
    output,
    options: { tone: null, style: null, direction: null, context: null, ...options },
    ...(review ? { review } : {}),
    ...(picture ? { picture } : {}),
  };
}

const text = (chunk) => ["run:text", { chunk, runId: RUN_ID }];
const done = (ms = 3420) => ["run:done", { ms, runId: RUN_ID }];
const note = (message) => ["run:note", { message, runId: RUN_ID }];
const sources = (list) => ["run:sources", { runId: RUN_ID, sources: list }];
const follow = (runId, question) => ["run:follow", { question, runId, thread: RUN_ID }];
const turnText = (runId, chunk) => ["run:text", { chunk, runId }];
const turnDone = (runId, ms) => ["run:done", { ms, runId }];
const error = (kind, title, message) => ["run:error", { kind, message, runId: RUN_ID, title }];

// Runs in the page: answers result_ready with the prepared reply.
function replyWith(fake, kit, reply) {
  fake.setHandler("result_ready", () => reply);
}

const ready = (name, start, events) => ({ name, view: "result", setup: replyWith, args: { start, events } });

// As the backend replays a kept conversation: every part whole, no times.
const OPENED_THREAD = [
  ["run:text", { chunk: "Sutartis galioja **vienerius metus** nuo kovo 1 d.", runId: RUN_ID }],
  ["run:done", { ms: 0, runId: RUN_ID }],
  follow(RUN_ID + 1, "Kada galima nutraukti sutartį?"),
  turnText(RUN_ID + 1, "Bet kada, **įspėjus prieš 30 dienų** raštu."),
  turnDone(RUN_ID + 1, 0),
  follow(RUN_ID + 2, "O jei vėluoju mokėti?"),
  turnText(RUN_ID + 2, "Skaičiuojami delspinigiai – `0,05 %` už kiekvieną dieną."),
  turnDone(RUN_ID + 2, 0),
];

const SUMMARY = `## Svarbiausia

Sutartis **įsigalioja** nuo kovo 1 d. ir galioja *vienerius metus*.

- Mokėjimas – iki kiekvieno mėnesio 10 d.
- Nutraukti galima įspėjus prieš 30 dienų.
- Delspinigiai: \`0,05 %\` per dieną.

| Punktas | Terminas |
|---|---|
| Įspėjimas | 30 d. |
| Mokėjimas | 10 d. |

Daugiau: [sąlygos](https://example.com/salygos).`;

// A letter of many lines, every line with a slip or two.
const LONG_LINES = [
  ["Laba diena, gerb. Petraiti,", "Laba diena, gerb. Petraiti,"],
  ["dekoju uz greita atsakyma del sutarties.", "dėkoju už greitą atsakymą dėl sutarties."],
  ["Siunciu pataisyta varianta su jusu pastabomis.", "Siunčiu pataisytą variantą su jūsų pastabomis."],
  ["Trecias punktas dabar skamba aiskiau.", "Trečias punktas dabar skamba aiškiau."],
  ["Mokejimo terminas liko toks pat – 30 dienu.", "Mokėjimo terminas liko toks pat – 30 dienų."],
  ["Jei kiltu klausimu, skambinkite bet kada.", "Jei kiltų klausimų, skambinkite bet kada."],
  ["Susitikima galetume surengti kita savaite.", "Susitikimą galėtume surengti kitą savaitę."],
  ["Lauksiu jusu atsakymo iki penktadienio.", "Lauksiu jūsų atsakymo iki penktadienio."],
  ["P.S. Priede rasite sąskaita uz kovo menesi.", "P. S. Priede rasite sąskaitą už kovo mėnesį."],
  ["Taip pat pridedu akta, kuri reikia pasirasyti.", "Taip pat pridedu aktą, kurį reikia pasirašyti."],
  ["Originala atsiusiu pastu iki menesio galo.", "Originalą atsiųsiu paštu iki mėnesio galo."],
  ["Dar karta aciu uz kantrybe ir gera bendradarbiavima.", "Dar kartą ačiū už kantrybę ir gerą bendradarbiavimą."],
  ["Pagarbiai,", "Pagarbiai,"],
  ["Ona Kazlauskiene", "Ona Kazlauskienė"],
];
const LONG_LETTER = LONG_LINES.map(([was]) => was).join("\n\n");
const LONG_FIXED = LONG_LINES.map(([, now]) => now).join("\n\n");

const CLAIMS = [
  "[TIESA] Vilnius yra Lietuvos sostinė – tai nurodyta Konstitucijoje.",
  "[ABEJOTINA] Kava gerina atmintį – tyrimų rezultatai prieštaringi.",
  "[MELAS] Didžioji kinų siena matoma iš Mėnulio – astronautai jos nemato plika akimi.",
].join("\n");

const EMAIL = JSON.stringify({
  from: "Ona Petraitienė, buhalterija",
  wants: "Atsiųsti kovo mėnesio sąskaitas faktūras",
  deadline: "iki penktadienio 12:00",
  tone: "skubus, mandagus",
  actions: ["Surinkti sąskaitas", "Išsiųsti jas el. paštu Onai"],
});

const scam = (risk, flags, advice) =>
  "```json\n" + JSON.stringify({ risk, flags, ...(advice ? { advice } : {}) }, null, 2) + "\n```";

// Every failure kind the backend sends, with its own title and message.
const FAILURES = [
  ["no_key", "Nėra rakto", "Įvesk nemokamą Gemini raktą nustatymuose (skirtukas „Raktas“)."],
  ["bad_key", "Raktas netinka", "Google nepriima šio rakto. Patikrink, ar nukopijavai visą raktą, arba susikurk naują aistudio.google.com/apikey."],
  ["credits", "Rakto projekte baigėsi kreditai", "Raktas priklauso projektui su įjungtu mokėjimu, kuriame baigėsi kreditai. Susikurk raktą naujame projekte be mokėjimo – jis nemokamas."],
  ["quota_daily", "Dienos limitas baigėsi", "Nemokamas Gemini limitas šiandien išnaudotas. Jis atsinaujins apie 10:00. Gali pabandyti kitą modelį nustatymuose."],
  ["rate_limited", "Per daug užklausų", "Per minutę išsiųsta per daug užklausų. Pabandyk po minutės."],
  ["thinking", "Modelis nepalaiko nustatymo", "Šis modelis nepriima Pelkora nustatymų. Pasirink kitą modelį nustatymuose."],
  ["model_gone", "Modelis nebepasiekiamas", "Pasirinktas modelis nebepasiekiamas. Nustatymuose pasirink kitą modelį."],
  ["network", "Nėra ryšio", "Nepavyko pasiekti Gemini. Patikrink interneto ryšį."],
  ["timeout", "Gemini neatsako", "Gemini per 30 s neatsakė. Pabandyk dar kartą."],
  ["overloaded", "Gemini perkrautas", "Google serveriai šiuo metu perkrauti. Pabandyk po kelių sekundžių."],
  ["blocked", "Gemini atsisakė atsakyti", "Gemini šio teksto neapdorojo (priežastis: SAFETY). Pabandyk kitą režimą arba trumpesnę ištrauką."],
  ["empty", "Tuščias atsakymas", "Gemini grąžino tuščią atsakymą. Pabandyk dar kartą."],
  ["other", "Nepavyko", "Gemini grąžino klaidą: HTTP 500"],
  ["nothing_selected", "Nepažymėtas tekstas", "Pažymėk tekstą pele ir paspausk klavišą dar kartą."],
];

// About 40 blocks of Markdown: paragraphs of one to three lines, headings, lists.
const LONG = Array.from({ length: 40 }, (_, i) => {
  const n = i + 1;
  if (n % 10 === 1) return `## ${(n + 9) / 10}. Skyrius`;
  if (n % 7 === 0) return `- Punktas ${n}: mokėti iki ${n} d.\n- Įspėjimas prieš 30 dienų`;
  const line = `Pastraipa ${n}: nuomininkas moka nuomą laiku, o nuomotojas užtikrina, kad būstas tinkamas gyventi.`;
  return n % 3 === 0 ? `${line} ${line}` : line;
}).join("\n\n");

// Runs in the page: right after every render (the card replaced), before
// anything is painted, and again two frames later, at the start of a frame,
// where the box stands as the previous frame painted it (layout of the blocks
// that came into view included).
function watchStreaming() {
  const seen = [];
  globalThis.__streaming = seen;
  const app = document.getElementById("app");
  const look = (when) => {
    const content = document.querySelector(".content");
    const last = content?.lastElementChild;
    if (!content || !last) return;
    const box = content.getBoundingClientRect();
    seen.push({
      when,
      overflowing: content.scrollHeight > content.clientHeight + 1,
      scrollTop: content.scrollTop,
      lastBottom: last.getBoundingClientRect().bottom,
      boxBottom: box.bottom,
      blocks: content.childElementCount,
    });
  };
  new MutationObserver(() => {
    look("render");
    requestAnimationFrame(() => requestAnimationFrame(() => look("painted")));
  }).observe(app, { childList: true });
}

async function expectButtons(page, expected) {
  const texts = await page.$$eval(".foot button", (buttons) => buttons.map((b) => b.textContent));
  if (JSON.stringify(texts) !== JSON.stringify(expected)) {
    throw new Error(`footer buttons ${JSON.stringify(texts)}, expected ${JSON.stringify(expected)}`);
  }
}

export default [
  { name: "empty", view: "result", setup: replyWith, args: null },
  {
    ...ready("waiting", run("santrauka"), []),
    async actions(page) {
      await expectButtons(page, ["Atšaukti"]);
    },
  },
  ready("streaming", run("santrauka"), [text(SUMMARY.slice(0, 180))]),
  {
    // Live: the view is empty, then a run starts and streams.
    name: "streaming-live",
    view: "result",
    setup: replyWith,
    args: null,
    async actions(page, ctx) {
      await ctx.emit("run:start", run("paaiskink"));
      for (const chunk of SUMMARY.slice(0, 260).match(/.{1,7}/gs)) await ctx.emit("run:text", { chunk, runId: RUN_ID });
      await ctx.frames(2);
      const shown = await page.textContent(".content");
      if (!shown.includes("Svarbiausia")) throw new Error("streamed text not shown");
    },
  },
  {
    // A long answer streams: the newest text is in view after every render,
    // and the box never shows the answer's beginning on the way.
    name: "streaming-long",
    view: "result",
    themes: ["light"],
    setup: replyWith,
    args: null,
    async actions(page, ctx) {
      await page.evaluate(watchStreaming);
      await ctx.emit("run:start", run("santrauka"));
      let height = 0;
      for (const chunk of LONG.match(/[^]{1,60}/g)) {
        await ctx.emit("run:text", { chunk, runId: RUN_ID });
        await ctx.frames(2);
        // The window follows fit_height, as the backend makes it.
        const fitted = (await ctx.calls("fit_height")).at(-1)?.height;
        if (typeof fitted === "number" && Math.ceil(fitted) !== height) {
          height = Math.ceil(fitted);
          await page.setViewportSize({ width: 470, height: Math.min(height, 900) });
        }
      }
      const seen = await page.evaluate(() => globalThis.__streaming);
      const blocks = Math.max(...seen.map((s) => s.blocks));
      if (blocks < 38) throw new Error(`only ${blocks} blocks streamed`);
      if (!seen.some((s) => s.overflowing)) throw new Error("the answer never overflowed its box");
      const bad = seen.filter((s) => s.lastBottom > s.boxBottom + 0.5 || (s.overflowing && s.scrollTop === 0));
      if (bad.length) {
        const first = [bad[0], bad.find((s) => s.when !== bad[0].when)].filter(Boolean);
        const show = first.map((s) => JSON.stringify(s)).join("\n    ");
        throw new Error(`${bad.length} of ${seen.length} looks hid the newest text or showed the top:\n    ${show}`);
      }
      await ctx.emit("run:done", { ms: 8120, runId: RUN_ID });
      await ctx.frames(2);
      const top = await page.$eval(".content", (c) => c.scrollTop);
      if (top !== 0) throw new Error(`the finished answer shows from ${top} px, not from its beginning`);
    },
  },
  ready("done-markdown", run("santrauka"), [text(SUMMARY), done()]),
  ready("picture-done", run("santrauka", { original: "", picture: messagePicture() }), [
    text("Žinutėje teigiama, kad siuntinys sulaikytas ir reikia sumokėti 1,99 €. **Tai būdinga sukčiavimui**: tikros tarnybos taip mokėti neprašo."),
    done(2870),
  ]),
  ready("done-plain", run("vienu_sakiniu"), [text("Sutartis galioja metus nuo kovo 1 d.; mokėti reikia iki 10 d."), done(1240)]),
  ready("done-markdown-sources-note", run("faktu_patikra", { hotkey: null }), [
    text("Patikrinti teiginiai neatitiko formato.\n"),
    sources([
      { title: "lrs.lt", uri: "https://www.lrs.lt/" },
      { title: "wikipedia.org", uri: "https://lt.wikipedia.org/" },
    ]),
    note("Patikrinta be paieškos internete (nemokamas raktas paieškos neleidžia) – gali būti netikslu."),
    done(),
  ]),
  ready("claims-streaming", run("faktu_patikra"), [text(CLAIMS.slice(0, 150))]),
  ready("claims-done", run("faktu_patikra"), [
    text(CLAIMS),
    sources([
      { title: "lrkt.lt", uri: "https://www.lrkt.lt/" },
      { title: "nasa.gov", uri: "https://www.nasa.gov/" },
    ]),
    done(5210),
  ]),
  ready("json-waiting", run("laisko_analize"), [text('{"from": "Ona')]),
  {
    ...ready("email-done", run("laisko_analize"), [text(EMAIL), done(2870)]),
    async actions(page) {
      await expectButtons(page, ["Atsakyti", "Iš naujo", "Kopijuoti"]);
    },
  },
  ready("email-no-deadline", run("laisko_analize"), [text(JSON.stringify({ from: "Jonas", wants: "Susitikti" })), done()]),
  ready("scam-high", run("scam"), [
    text(scam(150, ["Prašoma skubiai pervesti pinigus", "Siuntėjo adresas neatitinka banko", "Nuoroda į svetimą domeną"], "Neatsakyk ir ištrink žinutę.")),
    done(),
  ]),
  ready("scam-mid", run("scam"), [text(scam(55.4, ["Neįprastas skubumas"], "Paskambink siuntėjui žinomu numeriu.")), done()]),
  ready("scam-low", run("scam"), [text(scam(2, []))] .concat([done()])),
  ready("json-unparsed", run("scam"), [text("Atsakymas ne JSON formatu: rizika maža."), done()]),
  ready("proofread-streaming", run("istaisyti", { original: "As rytoj busiu namie, paskambink." }), [text("Aš rytoj būsiu")]),
  ready("proofread-done", run("istaisyti", { original: "As rytoj busiu namie, paskambink." }), [text("Aš rytoj būsiu namie, paskambink."), done()]),
  ready("proofread-no-changes", run("istaisyti", { original: "Viskas gerai." }), [text("Viskas gerai."), done()]),
  {
    // One change left from the keyboard: it shows the selection's words again.
    ...ready("proofread-review", run("istaisyti", { original: "As rytoj busiu namie, paskambink" }), [
      text("Aš rytoj būsiu namie, paskambink."),
      done(),
    ]),
    async actions(page, ctx) {
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("Space");
      await page.keyboard.press("ArrowRight");
      await ctx.frames(2);
      const counter = await page.textContent(".content + .pills .pill");
      if (counter !== "Priimta 2 iš 3") throw new Error(`counter: ${counter}`);
      await page.keyboard.press("Enter");
      await ctx.frames(2);
      const pasted = await ctx.calls("paste_result");
      if (pasted.at(-1)?.text !== "Aš rytoj busiu namie, paskambink.") throw new Error("paste_result: " + JSON.stringify(pasted));
    },
  },
  {
    // A letter longer than the box: the current change is scrolled into view.
    ...ready("proofread-review-long", run("istaisyti", { original: LONG_LETTER }), [text(LONG_FIXED), done()]),
    async actions(page, ctx) {
      for (let i = 0; i < 30; i++) await page.keyboard.press("ArrowRight");
      await page.keyboard.press("Space");
      await ctx.frames(2);
      const seen = await page.evaluate(() => {
        const box = document.querySelector(".content").getBoundingClientRect();
        const cur = document.querySelector(".content .chg.cur").getBoundingClientRect();
        return { scrolled: document.querySelector(".content").scrollTop > 0, inside: cur.top >= box.top && cur.bottom <= box.bottom };
      });
      if (!seen.scrolled || !seen.inside) throw new Error("current change not kept in view: " + JSON.stringify(seen));
    },
  },
  ready("rewrite-review", run("perrasyti", { original: "Atsiųskit dokumentus greit.", options: { style: "oficialiau" }, review: true }), [
    text("Prašome atsiųsti dokumentus kuo greičiau."),
    done(),
  ]),
  ready("reply-tones", run("atsakymas", { options: { tone: "trumpas" } }), [text("Laba diena,\n\nsąskaitas atsiųsiu iki penktadienio.\n\nPagarbiai\nJonas"), done()]),
  ready("rewrite-styles", run("perrasyti"), [text("Prašome pateikti dokumentus iki mėnesio pabaigos."), done()]),
  ready("translate-en", run("vertimas", { options: { direction: "en" } }), [text("Tomorrow morning it will rain."), done(980)]),
  ready("paste-failed-note", run("vienu_sakiniu"), [
    text("Trumpas atsakymas."),
    note("Įklijuoti nepavyko – nukopijuok rezultatą mygtuku „Kopijuoti“."),
    done(),
  ]),
  {
    ...ready("copied", run("vienu_sakiniu"), [text("Nukopijuojamas tekstas."), done()]),
    async actions(page, ctx) {
      await page.click("button.fab");
      await ctx.frames(2);
      const copied = await ctx.calls("copy_result");
      if (copied.at(-1)?.text !== "Nukopijuojamas tekstas.") throw new Error("copy_result not called with the text");
      await expectButtons(page, ["Įklijuoti", "Iš naujo", "Nukopijuota"]);
    },
  },
  {
    ...ready("failure-incompatible", run("scam"), [text("ERROR_TEXT_INCOMPATIBLE_WITH_REQUEST")]),
    async actions(page) {
      await expectButtons(page, ["Gerai"]);
    },
  },
  ...FAILURES.map(([kind, title, message]) => ready(`failure-${kind}`, run("santrauka"), [error(kind, title, message)])),
  ready("failure-keys-held", run("santrauka", { original: "" }), [
    error("nothing_selected", "Atleisk klavišus", "Pelkora paima tekstą tik atleidus Ctrl ir Shift. Paspausk klavišą ir iškart atleisk."),
  ]),
  // Follow-ups: a thread under a summary, one streaming under a scam check's
  // structure, a failed one, the conversation at its bound, and a typed
  // instruction's answer with "Išsaugoti kaip režimą".
  ready("thread", run("santrauka"), [
    text(SUMMARY),
    done(),
    follow(51, "Kada galima nutraukti sutartį?"),
    turnText(51, "Bet kada, **įspėjus prieš 30 dienų** raštu."),
    turnDone(51, 1210),
    follow(52, "O jei vėluoju mokėti?"),
    turnText(52, "Skaičiuojami delspinigiai – `0,05 %` už kiekvieną dieną."),
    turnDone(52, 980),
  ]),
  ready("thread-streaming-under-structure", run("scam"), [
    text(scam(88, ["Prašoma skubiai pervesti pinigus", "Nuoroda į svetimą domeną"], "Neatsakyk ir ištrink žinutę.")),
    done(),
    follow(53, "Kaip patikrinti, ar tai tikrai bankas?"),
    turnText(53, "Paskambink į banką **numeriu iš jo svetainės**, ne iš žinutės, ir"),
  ]),
  ready("thread-error", run("santrauka"), [
    text("Sutartis galioja vienerius metus."),
    done(),
    follow(54, "Kiek kainuoja?"),
    ["run:error", { kind: "quota_daily", message: "Šiandienos nemokamas limitas baigtas. Bandyk rytoj.", runId: 54, title: "Limitas baigtas" }],
  ]),
  ready(
    "thread-full",
    run("santrauka"),
    [text("Trumpai."), done()].concat(
      ...Array.from({ length: 20 }, (_, i) => [follow(60 + i, `Klausimas ${i + 1}?`), turnText(60 + i, `Atsakymas ${i + 1}.`), turnDone(60 + i, 400)]),
    ),
  ),
  // A conversation opened from the history: the whole thread as it was
  // shown, "Tęsti pokalbį" offered; pressed, the field is there to go on.
  {
    ...ready("opened-thread", { ...run("santrauka"), kept: true, continues: true }, OPENED_THREAD),
    async actions(page) {
      await expectButtons(page, ["Įklijuoti", "Iš naujo", "Tęsti pokalbį", "Kopijuoti"]);
      if (await page.$(".follow-field")) throw new Error("the field shows before the user asks to go on");
    },
  },
  {
    ...ready("opened-thread-continuing", { ...run("santrauka"), kept: true, continues: true }, OPENED_THREAD),
    async actions(page) {
      await page.click("text=Tęsti pokalbį");
      await page.waitForSelector(".follow-field");
      const focused = await page.evaluate(() => document.activeElement?.className);
      if (focused !== "follow-field") throw new Error(`the focus is on ${focused}, not the field`);
      await expectButtons(page, ["Įklijuoti", "Iš naujo", "Kopijuoti"]);
    },
  },
  {
    ...ready("instruction", { ...run("santrauka", { options: { instruction: "Išvardyk visus vardus ir datas" } }), mode: "", name: "Savas prašymas" }, [
      text("- **Jonas** – kovo 1 d.\n- **Ona** – kovo 3 d."),
      done(1720),
    ]),
    async actions(page) {
      await expectButtons(page, ["Įklijuoti", "Iš naujo", "Išsaugoti kaip režimą", "Kopijuoti"]);
    },
  },
  // High contrast: the system's colours in place of ours, every control
  // still outlined; and the waiting dots stood still for reduced motion.
  {
    ...ready("forced-colors-scam", run("scam"), [
      text(scam(88, ["Prašoma skubiai pervesti pinigus"], "Neatsakyk ir ištrink žinutę.")),
      done(),
    ]),
    media: { forcedColors: "active" },
  },
  {
    ...ready("forced-colors-review", run("istaisyti", { original: "As rytoj busiu namie, paskambink" }), [
      text("Aš rytoj būsiu namie, paskambink."),
      done(),
    ]),
    media: { forcedColors: "active" },
  },
  {
    ...ready("reduced-motion-waiting", run("santrauka"), []),
    themes: ["light"],
    media: { reducedMotion: "reduce" },
    async actions(page) {
      const running = await page.evaluate(() =>
        document.getAnimations().filter((a) => a.playState === "running" && a.effect?.getComputedTiming().duration > 0),
      );
      if (running.length) throw new Error(`${running.length} animations still run with reduced motion`);
    },
  },
];
