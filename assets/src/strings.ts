// Every text the views show. Dashes are U+2013, ellipses U+2026.

function changes(n: number): string {
  let word = "pataisų";
  if (n === 1) word = "pataisa";
  else if (n >= 2 && n <= 9) word = "pataisos";
  return `${n} ${word}`;
}

export const strings = {
  // common
  sec: "sek.",
  copy: "Kopijuoti",
  copied: "Nukopijuota",
  paste: "Įklijuoti",
  again: "Iš naujo",
  cancel: "Atšaukti",
  close: "Uždaryti",
  ok: "Gerai",
  settings: "Nustatymai",
  sources: "Šaltiniai",
  reply: "Atsakyti",

  // result view
  incompatibleTitle: "Netinkamas tekstas",
  incompatible: "Šiam režimui pažymėtas tekstas netinka.",
  claimsChecked: (n: number) => "Patikrinta teiginių: " + n + ".",
  verdict: { TIESA: "Tiesa", ABEJOTINA: "Abejotina", MELAS: "Melas" },
  scamScaleLow: "Saugu",
  advice: "Patarimas",
  noFlags: "Įtartinų požymių nerasta.",
  emailFrom: "Kas",
  emailWants: "Ko nori",
  emailDeadline: "Terminas",
  emailTone: "Tonas",
  emailActions: "Ką turi padaryti",
  noDeadline: "nenurodytas",
  changes,
  noChanges: "Klaidų nerasta",
  translateTo: { en: "LT → EN", lt: "→ LT" },
  flip: "Versti atgal",
  tones: [
    ["mandagus", "Mandagus"],
    ["trumpas", "Trumpas"],
    ["draugiskas", "Draugiškas"],
    ["atsisakyti", "Atsisakyti"],
  ] as [string, string][],
  styles: [
    ["aiskiau", "Aiškiau"],
    ["oficialiau", "Oficialiau"],
    ["draugiskiau", "Draugiškiau"],
    ["trumpiau", "Trumpiau"],
  ] as [string, string][],

  modeDesc: {
    santrauka: "Trumpai, su svarbiausiais punktais",
    vienu_sakiniu: "1–2 sakiniai",
    faktu_patikra: "Tiesa, abejotina ar melas",
    laisko_analize: "Ko nori, iki kada, ką daryti",
    atsakymas: "Paruoštas atsakymo juodraštis",
    scam: "Apgaulingų laiškų ir SMS požymiai",
    paaiskink: "Sutartys, technika, oficialūs laiškai",
    istaisyti: "Rašyba, skyryba, lietuviškos raidės",
    perrasyti: "Aiškiau, oficialiau, draugiškiau, trumpiau",
    vertimas: "Lietuviškai ↔ angliškai",
  } as Record<string, string>,

  // menu view
  menuTitle: "Ką daryti su tekstu?",

  // settings view
  tabModes: "Režimai",
  tabGeneral: "Bendri",
  tabKey: "Raktas",
  tabAbout: "Apie",
  inWindow: "Lange",
  inline: "Vietoje",
  addKey: "+ klavišas",
  pressKeys: "Spausk…",
  clearKey: "Pašalinti klavišą",
  hotkeyTaken: (k: string) =>
    "Klavišo " + k + " nepavyko užregistruoti – jį naudoja kita programa.",
  save: "Išsaugoti",
  saved: "Išsaugota",
  menuHotkey: "Bendras klavišas",
  menuHotkeyHint: "Atidaro visų režimų meniu",
  answerLang: "Atsakymų kalba",
  answerLangHint: "Visi režimai atsako šia kalba",
  langLt: "Lietuvių",
  langSame: "Kaip tekstas",
  model: "Modelis",
  modelHint: "Greičiausias – gemini-3.5-flash-lite",
  startWithWindows: "Paleisti kartu su Windows",
  startWithSystem: "Paleisti kartu su sistema",
  superKey: "Super",
  look: "Išvaizda",
  light: "Šviesi",
  dark: "Tamsi",
  keyStored: "Raktas išsaugotas",
  keyNone: "Rakto dar nėra",
  keyDelete: "Ištrinti raktą",
  keyCheck: "Tikrinti ir išsaugoti",
  keyChecking: "Tikrinama…",
  keyWorks: "✓ Veikia",
  provider: "Atsakymai iš",
  providerHint: "Gemini arba kitas OpenAI suderinamas serveris",
  providerGemini: "Gemini",
  providerServer: "Kitas serveris",
  serverAddress: "Serverio adresas",
  serverAddressHint: "Pvz., http://localhost:11434/v1",
  serverRunning: "veikia",
  serverModel: "Modelis",
  serverModelTyped: "Įrašyk modelio pavadinimą",
  serverModelListed: "Pasirink iš sąrašo arba įrašyk",
  serverModelPlaceholder: "pvz., llama3.2",
  serverKey: "Raktas (nebūtinas)",
  serverKeyHint: "Vietiniams serveriams rakto nereikia",
  serverKeyStored: "Raktas išsaugotas raktinėje",
  serverKeySave: "Išsaugoti raktą",
  serverKeyPlaceholder: "Įklijuok serverio raktą",
  serverNote:
    "Paieška internete veikia tik su Gemini: faktų patikra kitame serveryje atliekama be jos. Vietinis serveris tekstų iš kompiuterio neišneša.",
  aboutText: "Pelkora – pažymi tekstą, paspaudi klavišą ir gauni atsakymą lietuviškai.",
  version: "Versija",
  noTray: "Šiame darbalaukyje nėra pranešimų srities – nustatymus atversi dar kartą paleidęs Pelkora.",
  quit: "Išeiti",
  commandsNote:
    "Šis darbalaukis neleidžia programoms užimti klavišų. Jo klaviatūros nustatymuose priskirk klavišus šioms komandoms:",
  menuCommand: "Režimų meniu",
  // own modes on the modes tab
  ownAdd: "+ Pridėti savo režimą",
  ownNewTitle: "Naujas režimas",
  ownEditTitle: "Keisti režimą",
  ownName: "Pavadinimas",
  ownNamePlaceholder: "Pvz., į anglų kalbą",
  ownDescription: "Aprašymas",
  ownDescriptionPlaceholder: "Viena eilutė po pavadinimu (nebūtina)",
  ownInstruction: "Ką daryti su tekstu",
  ownInstructionPlaceholder: "Pvz., išversk tekstą į anglų kalbą ir išlaikyk mano toną.",
  ownPlace: "Kur rodyti atsakymą",
  ownHotkey: "Klavišas",
  ownAddConfirm: "Pridėti",
  ownEditConfirm: "Pakeisti",
  ownEdit: "Keisti",
  ownDelete: "Ištrinti",
  ownDeleteAsk: (name: string) => "Ištrinti „" + name + "“?",
  ownFormNote: "Režimas įsigalios paspaudus „Išsaugoti“.",
  ownLimit: (n: number) => "Daugiau nei " + n + " savų režimų sukurti negalima.",
  ownNameMissing: "Įrašyk režimo pavadinimą.",
  ownNameTooLong: (n: number) => "Pavadinimas – vienoje eilutėje, iki " + n + " ženklų.",
  ownDescriptionTooLong: (n: number) => "Aprašymas – vienoje eilutėje, iki " + n + " ženklų.",
  ownInstructionMissing: "Parašyk, ką daryti su pažymėtu tekstu.",
  ownInstructionTooLong: (n: number) => "Nurodymas per ilgas: daugiausia " + n + " ženklų.",
  reachLimit:
    "Šis Wayland darbalaukis Pelkorai nesuteikia klaviatūros ar iškarpinės prieigos: tekstą paimti ir atsakymą įklijuoti pavyks tik XWayland programose.",
  lastSelection:
    "Šiame Wayland darbalaukyje Pelkora negali nukopijuoti teksto klavišais, todėl paima tekstą, kurį paskutinį pažymėjai pele, net jei žymėjimas jau nuimtas. Atsakymą vietoje įklijuoti pavyks tik XWayland programose.",

  // the history on the general tab
  historyKeep: "Saugoti atsakymų istoriją",
  historyKeepHint: "Atsakymai laikomi tik šiame kompiuteryje",
  historyOffHint: "Išsaugojus istorija bus ištrinta",
  historyHowLong: "Kiek laiko laikyti",
  historyDays: (n: number) => n + " d.",
  historyForever: "Kol ištrinsiu",
  historyMax: "Daugiausia įrašų",
  historyClear: "Išvalyti istoriją",
  historyClearAsk: "Ištrinti visus istorijos įrašus?",
  historyClearYes: "Taip, išvalyti",
  historyCleared: "Istorija išvalyta",
  historyNewer:
    "Istoriją įrašė naujesnė Pelkoros versija, todėl ji paliekama kaip yra ir nauji atsakymai nesaugomi. Išvalius istoriją, bus pradėta nauja.",
  historySetAside: (path: string) =>
    "Istorijos failas buvo sugadintas: jis padėtas į šalį (" + path + "), pradėta nauja istorija.",
  historyUnavailable: "Istorijos šiame kompiuteryje saugoti nepavyksta.",

  // onboarding view
  welcome1: "Sveiki atvykę į",
  welcome3: "Pažymi tekstą – paspaudi klavišą – gauni atsakymą.",
  start: "Pradėti →",
  next: "Toliau →",
  finish: "Baigti",
  keyTitle: "Nemokamas Gemini raktas",
  keyNote:
    "Nejunk mokėjimo (billing): tik tada raktas lieka nemokamas. Nemokamoje versijoje Google gali naudoti tekstus savo modeliams gerinti, tad labai slaptų dokumentų nesiųsk.",
  openPage: "Atidaryti puslapį",
  keyPlaceholder: "Įklijuok raktą čia",
  localFound: (name: string) => "Kompiuteryje veikia " + name + " – atsakymai gali ateiti iš jo, be rakto.",
  localUse: (name: string) => "Naudoti " + name,
  tryTitle: "Išbandyk",
  /** Markup: `k` must already be escaped by the caller if it is outside input. */
  tryText: (k: string) => "Pažymėk sakinį žemiau ir paspausk <b>" + k + "</b>.",
  trySample: "„Rytoj ryte lis, todėl susitikimą perkeliame į kavinę prie stoties, 9:30.“",
  tryHint:
    "Klavišus pakeisi nustatymuose. Logitech, Razer ar kitų klaviatūrų papildomiems klavišams galima priskirti F13–F24.",
  historyLine: "Atsakymai saugomi tik šiame kompiuteryje – istoriją išjungsi nustatymų skirtuke „Bendri“.",
};

export type Verdict = keyof typeof strings.verdict;
