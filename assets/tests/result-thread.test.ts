// Follow-ups under an answer, and a typed instruction's run, in the result view.
import { afterEach, describe, expect, it } from "vitest";
import { FOLLOW_UPS_MAX } from "../src/result/state";
import { finished, mount, runInfo, RUN_ID, type Mounted } from "./result-harness";

const mounted: Mounted[] = [];
async function track(pending: Promise<Mounted>) {
  const m = await pending;
  mounted.push(m);
  return m;
}
afterEach(() => {
  for (const m of mounted.splice(0)) m.unmount();
});

const key = (k: string, init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
  (document.activeElement ?? document).dispatchEvent(event);
  return event;
};

const field = (m: Mounted) => m.app.querySelector<HTMLInputElement>(".follow-field");
const questions = (m: Mounted) => [...m.app.querySelectorAll(".turn-q")].map((q) => q.textContent);
const answers = (m: Mounted) => [...m.app.querySelectorAll(".turn-a")].map((a) => a.textContent?.trim());

/** A follow-up asked and answered through the bridge, as the backend sends it. */
function followUp(m: Mounted, id: number, question: string, answer: string, ms = 900) {
  m.emit("run:follow", { question, runId: id, thread: RUN_ID });
  m.text(answer, id);
  m.emit("run:done", { ms, runId: id });
}

describe("follow-ups", () => {
  it("a whole answer has the field; Tab reaches it and Enter sends the question", async () => {
    const m = await track(finished("santrauka", "**Trumpai.**"));
    const input = field(m)!;
    expect(input.placeholder).toBe("Klausk toliau…");
    expect(m.calls("warm_up")).toEqual([]);
    expect(key("Tab").defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(input);
    // The field's focus has the program ready a connection for the question.
    expect(m.calls("warm_up")).toEqual([{}]);
    // Only the first Tab takes the short way: once the focus has come round
    // the page again, Tab goes in the page's order to the header's buttons.
    input.blur();
    expect(key("Tab").defaultPrevented).toBe(false);
    input.focus();
    input.value = "  Kodėl?  ";
    key("Enter");
    expect(m.calls("follow_up")).toEqual([{ runId: RUN_ID, question: "Kodėl?" }]);
    // Enter in the field sends; it does not copy the answer.
    expect(m.calls("copy_result")).toEqual([]);
    await m.flush();
    expect(field(m)!.value).toBe("");

    // Once the answer is whole, the field has the focus again for the next question.
    m.emit("run:follow", { question: "Kodėl?", runId: 61, thread: RUN_ID });
    await m.flush();
    expect(field(m)).toBeNull();
    m.text("Todėl.", 61);
    m.emit("run:done", { ms: 300, runId: 61 });
    await m.flush();
    expect(document.activeElement).toBe(field(m));
  });

  it("the focus comes back also when the question's event comes before the command's reply", async () => {
    const m = await track(finished("santrauka", "Trumpai."));
    m.fake.setHandler("follow_up", (args) => {
      m.emit("run:follow", { question: args.question, runId: 62, thread: RUN_ID });
      return null;
    });
    field(m)!.focus();
    field(m)!.value = "Kodėl?";
    key("Enter");
    await m.flush();
    expect(questions(m)).toEqual(["Kodėl?"]);
    m.text("Todėl.", 62);
    m.emit("run:done", { ms: 300, runId: 62 });
    await m.flush();
    expect(document.activeElement).toBe(field(m));
  });

  it("streams each answer below its question, as a thread, and copy and paste take the newest", async () => {
    const m = await track(finished("scam", '{"risk":90,"flags":["Skuba"],"advice":"Ištrink."}'));
    m.emit("run:follow", { question: "Kodėl?", runId: 50, thread: RUN_ID });
    await m.flush();
    expect(questions(m)).toEqual(["Kodėl?"]);
    expect(m.app.querySelector(".turn-a .dots")).not.toBeNull();
    expect(field(m)).toBeNull();
    expect(m.footTexts()).toEqual(["Atšaukti"]);
    m.text("Nes **skuba**.", 50);
    await m.flush();
    expect(m.app.querySelector(".turn-a strong")?.textContent).toBe("skuba");
    // The structure stays above the thread.
    expect(m.app.querySelector(".thread .risk, .thread .flags, .thread .content")).not.toBeNull();
    m.emit("run:done", { ms: 900, runId: 50 });
    followUp(m, 51, "Ką daryti?", "Ištrink laišką.");
    await m.flush();
    expect(questions(m)).toEqual(["Kodėl?", "Ką daryti?"]);
    expect(answers(m)).toEqual(["Nes skuba.", "Ištrink laišką."]);
    expect(m.app.querySelector(".when b")?.textContent).toBe("0,9");
    expect(field(m)).not.toBeNull();

    const copy = [...m.app.querySelectorAll<HTMLButtonElement>(".foot button")].find((b) => b.textContent === "Kopijuoti")!;
    copy.click();
    expect(m.calls("copy_result")).toEqual([{ text: "Ištrink laišką." }]);
  });

  it("the close button and Esc cancel the follow-up in flight, not the finished run", async () => {
    const m = await track(finished("santrauka", "Trumpai."));
    m.emit("run:follow", { question: "Kodėl?", runId: 60, thread: RUN_ID });
    await m.flush();
    key("Escape");
    expect(m.calls("cancel")).toEqual([{ runId: 60 }]);
  });

  it("a follow-up's error shows under its question and the field comes back", async () => {
    const m = await track(finished("santrauka", "Trumpai."));
    m.emit("run:follow", { question: "Kodėl?", runId: 70, thread: RUN_ID });
    m.emit("run:error", { kind: "quota_daily", message: "Šiandienos limitas baigtas.", runId: 70, title: "Limitas" });
    await m.flush();
    expect(answers(m)).toEqual(["Limitas. Šiandienos limitas baigtas."]);
    expect(m.app.querySelector(".turn-err")).not.toBeNull();
    // The first answer stays on screen, whole, with its buttons.
    expect(m.app.querySelector(".content")?.textContent?.trim()).toBe("Trumpai.");
    expect(m.footTexts()).toContain("Kopijuoti");
    expect(field(m)).not.toBeNull();
  });

  it("a refused question says why under the field and keeps what was typed", async () => {
    const m = await track(
      finished("santrauka", "Trumpai.").then(async (m) => {
        m.fake.setHandler("follow_up", () => {
          throw "Palauk, kol baigsis ankstesnis atsakymas.";
        });
        return m;
      }),
    );
    field(m)!.focus();
    field(m)!.value = "Kodėl?";
    key("Enter");
    await m.flush();
    expect(m.app.querySelector(".follow-row .msg.bad")?.textContent).toBe("Palauk, kol baigsis ankstesnis atsakymas.");
    expect(field(m)!.value).toBe("Kodėl?");
    expect(document.activeElement).toBe(field(m));
  });

  it("at the bound the field gives way to a clear note", async () => {
    const m = await track(finished("santrauka", "Trumpai."));
    for (let i = 0; i < FOLLOW_UPS_MAX; i++) followUp(m, 100 + i, `K${i}?`, `A${i}.`);
    await m.flush();
    expect(field(m)).toBeNull();
    expect(m.app.querySelector(".follow-row .note")?.textContent).toContain("Pokalbis pasiekė ribą");

    // So does a conversation grown past 200 KB.
    const big = await track(finished("santrauka", "a".repeat(200 * 1024)));
    expect(field(big)).toBeNull();
  });

  it("no field under a failure, a waiting run or an empty answer; events of other threads are dropped", async () => {
    const m = await track(mount());
    m.emit("run:start", runInfo("santrauka"));
    await m.flush();
    expect(field(m)).toBeNull();
    m.emit("run:error", { kind: "network", message: "Nėra ryšio.", runId: RUN_ID, title: "Nėra ryšio" });
    await m.flush();
    expect(field(m)).toBeNull();

    const other = await track(finished("santrauka", "Trumpai."));
    other.emit("run:follow", { question: "Svetimas", runId: 80, thread: RUN_ID + 1 });
    other.emit("run:follow", { question: 5, runId: 81, thread: RUN_ID });
    await other.flush();
    expect(questions(other)).toEqual([]);
  });

  it("a page that loads late gets the whole thread from result_ready", async () => {
    const m = await track(
      mount({
        start: runInfo("santrauka"),
        events: [
          ["run:text", { chunk: "Trumpai.", runId: RUN_ID }],
          ["run:done", { ms: 1000, runId: RUN_ID }],
          ["run:follow", { question: "Kodėl?", runId: 90, thread: RUN_ID }],
          ["run:text", { chunk: "Todėl.", runId: 90 }],
          ["run:done", { ms: 500, runId: 90 }],
        ],
      }),
    );
    expect(questions(m)).toEqual(["Kodėl?"]);
    expect(answers(m)).toEqual(["Todėl."]);
    expect(field(m)).not.toBeNull();
  });

  it("a new run:start clears the thread and the field", async () => {
    const m = await track(finished("santrauka", "Trumpai."));
    followUp(m, 91, "Kodėl?", "Todėl.");
    field(m)!.value = "pusiau parašyta";
    m.emit("run:start", runInfo("santrauka", { runId: RUN_ID + 100 }));
    await m.flush();
    expect(questions(m)).toEqual([]);
    m.text("Naujas.", RUN_ID + 100);
    m.emit("run:done", { ms: 100, runId: RUN_ID + 100 });
    await m.flush();
    expect(field(m)!.value).toBe("");
  });
});

describe("a typed instruction's run", () => {
  const asked = { options: { tone: null, style: null, direction: null, context: null, instruction: "Išvardyk vardus" } };

  it("shows the instruction as its question and offers to save it as a mode", async () => {
    const m = await track(finished("", "- Jonas\n- Ona", { ...asked, name: "Savas prašymas", output: "markdown" }));
    expect(m.app.querySelector(".ttl")?.textContent).toBe("Savas prašymas");
    expect(questions(m)).toEqual(["Išvardyk vardus"]);
    expect(m.app.querySelectorAll(".content li")).toHaveLength(2);
    const save = [...m.app.querySelectorAll<HTMLButtonElement>(".foot button")].find(
      (b) => b.textContent === "Išsaugoti kaip režimą",
    )!;
    save.click();
    expect(m.calls("open_settings")).toEqual([{ instruction: "Išvardyk vardus" }]);

    // "Iš naujo" sends the instruction back with the run's options.
    const again = [...m.app.querySelectorAll<HTMLButtonElement>(".foot button")].find((b) => b.textContent === "Iš naujo")!;
    again.click();
    expect(m.calls("rerun")).toEqual([{ runId: RUN_ID, mode: null, options: asked.options }]);
  });

  it("other runs offer no saving", async () => {
    const m = await track(finished("santrauka", "Trumpai."));
    expect(m.footTexts()).not.toContain("Išsaugoti kaip režimą");
  });
});

describe("a conversation opened from the history", () => {
  // As the backend opens a kept entry: the record, the first answer, then each turn.
  function opened(continues: boolean) {
    return mount({
      start: runInfo("santrauka", { kept: true, continues }),
      events: [
        ["run:text", { chunk: "Trumpai.", runId: RUN_ID }],
        ["run:done", { ms: 0, runId: RUN_ID }],
        ["run:follow", { question: "Kodėl?", runId: RUN_ID + 1, thread: RUN_ID }],
        ["run:text", { chunk: "Todėl.", runId: RUN_ID + 1 }],
        ["run:done", { ms: 0, runId: RUN_ID + 1 }],
        ["run:follow", { question: "O toliau?", runId: RUN_ID + 2, thread: RUN_ID }],
        ["run:error", { kind: "network", title: "Nėra ryšio", message: "Patikrink tinklą.", runId: RUN_ID + 2 }],
      ],
    });
  }
  const continueButton = (m: Mounted) =>
    [...m.app.querySelectorAll<HTMLButtonElement>(".foot button")].find((b) => b.textContent === "Tęsti pokalbį");

  it("shows the whole thread as it was, and takes questions only once asked to go on", async () => {
    const m = await track(opened(true));
    expect(m.content()?.textContent).toContain("Trumpai.");
    expect(questions(m)).toEqual(["Kodėl?", "O toliau?"]);
    expect(answers(m)).toEqual(["Todėl.", "Nėra ryšio. Patikrink tinklą."]);
    expect(field(m)).toBeNull();
    expect(m.footTexts()).toContain("Kopijuoti");
    // Copy takes the newest answer, as in a live thread.
    key("Enter");
    expect(m.calls("copy_result")).toEqual([{ text: "Todėl." }]);

    continueButton(m)!.click();
    await m.flush();
    expect(continueButton(m)).toBeUndefined();
    expect(document.activeElement).toBe(field(m));
    field(m)!.value = "Dar?";
    key("Enter");
    expect(m.calls("follow_up")).toEqual([{ runId: RUN_ID, question: "Dar?" }]);

    // Its answer joins the thread, and the field stays for the next one.
    followUp(m, RUN_ID + 3, "Dar?", "Dar.");
    await m.flush();
    expect(questions(m)).toEqual(["Kodėl?", "O toliau?", "Dar?"]);
    expect(answers(m)[2]).toBe("Dar.");
    expect(field(m)).not.toBeNull();
  });

  it("one that cannot go on (pasted in place, failed) offers no field and no button", async () => {
    const m = await track(opened(false));
    expect(questions(m)).toEqual(["Kodėl?", "O toliau?"]);
    expect(field(m)).toBeNull();
    expect(continueButton(m)).toBeUndefined();
  });

  it("a live run after it has its field at once again", async () => {
    const m = await track(opened(true));
    continueButton(m)!.click();
    m.emit("run:start", runInfo("santrauka", { runId: RUN_ID + 100 }));
    m.text("Naujas.", RUN_ID + 100);
    m.emit("run:done", { ms: 100, runId: RUN_ID + 100 });
    await m.flush();
    expect(field(m)).not.toBeNull();
    expect(continueButton(m)).toBeUndefined();
  });
});
