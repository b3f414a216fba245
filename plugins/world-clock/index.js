// World clock: the time of chosen cities beside the local one. Everything it
// uses of the host comes from the plugin SDK, React included.
const sdk = window.__TROVANE__;
const React = sdk.react;
const h = React.createElement;

const CITIES = [
  ["America/Los_Angeles", "Los Ángeles", "Los Angeles"],
  ["America/Denver", "Denver", "Denver"],
  ["America/Mexico_City", "Ciudad de México", "Mexico City"],
  ["America/Chicago", "Chicago", "Chicago"],
  ["America/Bogota", "Bogotá", "Bogotá"],
  ["America/New_York", "Nueva York", "New York"],
  ["America/Santiago", "Santiago", "Santiago"],
  ["America/Argentina/Buenos_Aires", "Buenos Aires", "Buenos Aires"],
  ["America/Sao_Paulo", "São Paulo", "São Paulo"],
  ["Atlantic/Reykjavik", "Reikiavik", "Reykjavík"],
  ["Europe/London", "Londres", "London"],
  ["Europe/Lisbon", "Lisboa", "Lisbon"],
  ["Europe/Madrid", "Madrid", "Madrid"],
  ["Europe/Paris", "París", "Paris"],
  ["Europe/Berlin", "Berlín", "Berlin"],
  ["Europe/Athens", "Atenas", "Athens"],
  ["Africa/Cairo", "El Cairo", "Cairo"],
  ["Africa/Johannesburg", "Johannesburgo", "Johannesburg"],
  ["Europe/Moscow", "Moscú", "Moscow"],
  ["Asia/Dubai", "Dubái", "Dubai"],
  ["Asia/Kolkata", "Bombay", "Mumbai"],
  ["Asia/Bangkok", "Bangkok", "Bangkok"],
  ["Asia/Singapore", "Singapur", "Singapore"],
  ["Asia/Shanghai", "Shanghái", "Shanghai"],
  ["Asia/Tokyo", "Tokio", "Tokyo"],
  ["Australia/Sydney", "Sídney", "Sydney"],
  ["Pacific/Auckland", "Auckland", "Auckland"],
  ["UTC", "UTC", "UTC"],
];

const TEXTS = {
  es: {
    here: "Acá",
    add: "Agregar ciudad",
    remove: "Quitar",
    pick: "Elegí una ciudad…",
    today: "hoy",
    tomorrow: "mañana",
    yesterday: "ayer",
    empty: "Agregá una ciudad para ver su hora.",
  },
  en: {
    here: "Here",
    add: "Add city",
    remove: "Remove",
    pick: "Pick a city…",
    today: "today",
    tomorrow: "tomorrow",
    yesterday: "yesterday",
    empty: "Add a city to see its time.",
  },
};

const zones = sdk.storage.createStore("zones", {
  zones: ["America/New_York", "Europe/London", "Asia/Tokyo"],
});

// The wall-clock parts of an instant in a time zone.
function partsIn(zone, instant) {
  const parts = {};
  for (const part of new Intl.DateTimeFormat("en-US", {
    timeZone: zone,
    year: "numeric",
    month: "numeric",
    day: "numeric",
    hour: "numeric",
    minute: "numeric",
    hourCycle: "h23",
  }).formatToParts(instant)) {
    parts[part.type] = Number(part.value);
  }
  return parts;
}

// Minutes the zone is ahead of the local time at that instant.
export function offsetMinutes(zone, instant) {
  const there = partsIn(zone, instant);
  const local = new Date(instant);
  const thereUtc = Date.UTC(
    there.year,
    there.month - 1,
    there.day,
    there.hour,
    there.minute,
  );
  const localUtc = Date.UTC(
    local.getFullYear(),
    local.getMonth(),
    local.getDate(),
    local.getHours(),
    local.getMinutes(),
  );
  return Math.round((thereUtc - localUtc) / 60000);
}

function dayWord(texts, zone, instant) {
  const there = partsIn(zone, instant);
  const local = new Date(instant);
  const difference = Math.round(
    (Date.UTC(there.year, there.month - 1, there.day) -
      Date.UTC(local.getFullYear(), local.getMonth(), local.getDate())) /
      86400000,
  );
  return difference > 0
    ? texts.tomorrow
    : difference < 0
      ? texts.yesterday
      : texts.today;
}

function offsetText(minutes) {
  if (minutes === 0) return "±0 h";
  const sign = minutes > 0 ? "+" : "−";
  const hours = Math.floor(Math.abs(minutes) / 60);
  const rest = Math.abs(minutes) % 60;
  return `${sign}${hours}${rest ? `:${String(rest).padStart(2, "0")}` : ""} h`;
}

function cityName(zone, locale) {
  const row = CITIES.find((city) => city[0] === zone);
  if (!row) return zone;
  return locale === "es" ? row[1] : row[2];
}

function useNow() {
  const [now, setNow] = React.useState(() => Date.now());
  React.useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

function WorldClock() {
  const { locale } = sdk.i18n.useI18n();
  const language = locale === "es" ? "es" : "en";
  const texts = TEXTS[language];
  const now = useNow();
  const { zones: chosen } = zones.use();
  const [adding, setAdding] = React.useState("");
  const time = (zone) =>
    new Intl.DateTimeFormat(locale, {
      hour: "2-digit",
      minute: "2-digit",
      timeZone: zone,
    }).format(now);
  const localZone = Intl.DateTimeFormat().resolvedOptions().timeZone;
  const remaining = CITIES.filter((city) => !chosen.includes(city[0]));

  const add = (zone) => {
    if (!zone) return;
    void zones.set({ zones: [...chosen, zone] });
    setAdding("");
  };
  const remove = (zone) =>
    void zones.set({ zones: chosen.filter((other) => other !== zone) });

  return h(
    "div",
    { className: "world-clock", "data-testid": "world-clock" },
    h(
      "div",
      { className: "world-clock-row world-clock-here" },
      h(
        "span",
        { className: "world-clock-city" },
        `${texts.here} · ${cityName(localZone, language)}`,
      ),
      h("span", { className: "world-clock-time" }, time(localZone)),
    ),
    chosen.length === 0
      ? h("p", { className: "world-clock-empty" }, texts.empty)
      : null,
    ...chosen.map((zone) =>
      h(
        "div",
        { className: "world-clock-row", key: zone, "data-zone": zone },
        h("span", { className: "world-clock-city" }, cityName(zone, language)),
        h(
          "span",
          { className: "world-clock-offset" },
          `${dayWord(texts, zone, now)} · ${offsetText(offsetMinutes(zone, now))}`,
        ),
        h("span", { className: "world-clock-time" }, time(zone)),
        h(
          "button",
          {
            className: "world-clock-remove",
            title: texts.remove,
            "aria-label": `${texts.remove} ${cityName(zone, language)}`,
            onClick: () => remove(zone),
          },
          "×",
        ),
      ),
    ),
    remaining.length > 0
      ? h(
          "label",
          { className: "world-clock-add" },
          h("span", null, texts.add),
          h(
            "select",
            { value: adding, onChange: (event) => add(event.target.value) },
            h("option", { value: "" }, texts.pick),
            ...remaining.map((city) =>
              h(
                "option",
                { key: city[0], value: city[0] },
                language === "es" ? city[1] : city[2],
              ),
            ),
          ),
        )
      : null,
  );
}

export default { Component: WorldClock };
