// The interface's size and first paint: the Brotli-compressed size of the
// built files (as the program embeds them), and the time from navigation
// start to the first page body painted in headless Chromium against the test
// host, over several fresh loads; then the projects page with 2,000
// registered projects: navigation to the list painted, and a re-sort; then
// the package table of a project with 3,000 available packages: navigation
// to the first painted table, and one scroll through it with its longest frame;
// the List, Grid and Library views with 2,000 projects (first paint, a search
// keystroke, 40 ArrowDown presses, the longest frame scrolling to the end) and
// the Activity panel with 5,000 lines (opened, one key), with their aims;
// the log page with 3,000 entries sent as events (to the last painted) and
// one search keystroke over them; the catalog page with a real-shaped catalog
// of about 2,000 packages and with 20,000 (the answer to the first cards
// painted, a search keystroke, a Unity line and a tag filter, the longest
// frame scrolling to the end), with their aims; the Blender templates page
// with 2,000 and 20,000 templates and the catalog's Repositories tab with
// 3,000 repositories (first row painted, search keystrokes, a scroll). Each
// scroll prints its median frame and its frames over 50 ms.
//
//   node bench/web_bench.mjs <test host program>     (run from web/, after the build)
//
// WEB_BENCH_ONLY=<part>[,<part>...] runs only the parts named: size, paint,
// projects, views, activity, log, library, table, catalog, templates,
// repositories; WEB_BENCH_VIEWS=List,Grid,Library
// the views of the views part.
import {
  mkdirSync,
  readdirSync,
  readFileSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join, resolve } from "node:path";
import { createHash } from "node:crypto";
import { brotliCompressSync, constants } from "node:zlib";
import { startBrowser, startHost } from "../web/e2e/harness.mjs";
import { writeUnityProject } from "../web/e2e/projectFiles.mjs";
import {
  indexOf,
  largeCatalog,
  startCatalogServices,
} from "../web/e2e/catalogServices.mjs";

const only = process.env.WEB_BENCH_ONLY?.split(",");
const runs = (part) => !only || only.includes(part);
const ms = (v) => `${v.toFixed(1)} ms`;
const summary = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return `median ${ms(s[s.length >> 1])}, min ${ms(s[0])}, max ${ms(s[s.length - 1])}`;
};
let browser;

const out = resolve("out");
if (runs("size")) {
  function files(dir) {
    return readdirSync(dir).flatMap((n) => {
      const p = join(dir, n);
      return statSync(p).isDirectory() ? files(p) : [p];
    });
  }
  let raw = 0;
  let compressed = 0;
  for (const f of files(out)) {
    const bytes = readFileSync(f);
    raw += bytes.length;
    compressed += brotliCompressSync(bytes, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11 },
    }).length;
  }
  console.log(
    `interface files: ${(raw / 1024).toFixed(1)} KiB, Brotli-compressed ${(compressed / 1024).toFixed(1)} KiB`,
  );
}

if (runs("paint")) {
  const host = await startHost(resolve(process.argv[2]), out);
  browser = await startBrowser();
  const times = [];
  try {
    for (let i = 0; i < 7; i++) {
      const page = await browser.context.newPage();
      // Notes the first frame in which a page body is on screen.
      await page.addInitScript(() => {
        new MutationObserver((_, obs) => {
          if (!document.querySelector("[data-page]")) return;
          obs.disconnect();
          requestAnimationFrame(
            () => (window.__firstPagePaint = performance.now()),
          );
        }).observe(document, { childList: true, subtree: true });
      });
      await page.goto(`${host.url}/projects`);
      await page.waitForFunction(() => window.__firstPagePaint !== undefined);
      times.push(await page.evaluate(() => window.__firstPagePaint));
      await page.close();
    }
  } finally {
    await browser.close();
    host.stop();
  }
  times.sort((a, b) => a - b);
  console.log(
    `navigation start to first page painted (${times.length} loads): median ${ms(times[times.length >> 1])}, min ${ms(times[0])}, max ${ms(times[times.length - 1])}`,
  );
}

// ---- the projects page with 2,000 projects ----

if (runs("projects")) {
  const PROJECTS = 2000;
  const paths = [];
  const big = await startHost(resolve(process.argv[2]), out, {
    prepare: async (data) => {
      const root = join(data, "Projects");
      mkdirSync(root, { recursive: true });
      writeFileSync(
        join(data, "settings.json"),
        JSON.stringify({ defaultProjectPath: root }),
      );
      for (let i = 0; i < PROJECTS; i++) {
        const path = join(root, `Project ${String(i).padStart(4, "0")}`);
        writeUnityProject(path, {
          unity: i % 3 ? "2022.3.22f1" : "2019.4.31f1",
        });
        paths.push(path);
      }
    },
  });
  const added = await fetch(
    `${big.url}/__ipc/environment_add_detected_projects`,
    { method: "POST", body: JSON.stringify({ projectPaths: paths }) },
  );
  if ((await added.text()) !== '"Successful"')
    throw new Error("registering the projects failed");
  browser = await startBrowser();
  const paints = [];
  const sorts = [];
  // The page's own share: from the project list's answer to the list painted.
  const pageShares = [];
  try {
    for (let i = 0; i < 5; i++) {
      const page = await browser.context.newPage();
      // Notes the first frame in which rows of the list are on screen.
      await page.addInitScript(() => {
        new MutationObserver((_, obs) => {
          if (!document.querySelector("[data-section=all] [data-project]"))
            return;
          obs.disconnect();
          requestAnimationFrame(() => (window.__listPaint = performance.now()));
        }).observe(document, { childList: true, subtree: true });
      });
      await page.goto(`${big.url}/projects`);
      await page.waitForFunction(() => window.__listPaint !== undefined, null, {
        timeout: 120000,
      });
      const [paint, answered] = await page.evaluate(() => [
        window.__listPaint,
        performance
          .getEntriesByType("resource")
          .find((e) => e.name.includes("/__ipc/environment_projects"))
          ?.responseEnd ?? NaN,
      ]);
      paints.push(paint);
      pageShares.push(paint - answered);
      // A re-sort: a header click to the frame that shows the new first row (A to Z, then Z to A).
      const resort = (first) =>
        page.evaluate(async (expected) => {
          const header = [
            ...document.querySelectorAll("[data-view=List] [role=row] button"),
          ].find((b) => b.textContent?.trim() === "Name");
          const started = performance.now();
          header.click();
          await new Promise((res) => {
            const check = () =>
              document.querySelector("[data-section=all] [data-project-name]")
                ?.textContent === expected
                ? res()
                : requestAnimationFrame(check);
            check();
          });
          await new Promise((res) => requestAnimationFrame(() => res()));
          return performance.now() - started;
        }, first);
      await resort("Project 0000");
      sorts.push(
        await resort(`Project ${String(PROJECTS - 1).padStart(4, "0")}`),
      );
      await page.close();
    }
  } finally {
    await browser.close();
    big.stop();
  }
  console.log(
    `/projects with ${PROJECTS} projects, navigation start to the list painted (${paints.length} loads): ${summary(paints)}`,
  );
  console.log(
    `/projects with ${PROJECTS} projects, the project list's answer to the list painted: ${summary(pageShares)}`,
  );
  console.log(
    `/projects with ${PROJECTS} projects, re-sort by name to the next frame (${sorts.length} runs): ${summary(sorts)}`,
  );
}

// ---- the Unity Packages page with a library of 2,000 items ----

if (runs("library")) {
  const ITEMS = 2000;
  const libraryHost = await startHost(resolve(process.argv[2]), out, {
    prepare: async (data) => {
      mkdirSync(join(data, "velmoth"), { recursive: true });
      const items = Array.from({ length: ITEMS }, (_, i) => ({
        id: `item-${i}`,
        name: `Package ${String(i).padStart(4, "0")}`,
        addedAt: 1767600000000 + i * 1000,
        versions: [
          {
            id: `v-${i}`,
            version: "1",
            fileName: `p${i}.unitypackage`,
            sizeBytes: 1024 * i,
            addedAt: 1767600000000,
          },
        ],
        currentVersionId: `v-${i}`,
        source: i % 2 ? `https://store.example.com/${i}` : null,
      }));
      writeFileSync(
        join(data, "velmoth", "unity-package-library.json"),
        JSON.stringify(items),
      );
    },
  });
  browser = await startBrowser();
  const libraryPaints = [];
  const searches = [];
  const libraryShares = [];
  try {
    for (let i = 0; i < 5; i++) {
      const page = await browser.context.newPage();
      await page.addInitScript(() => {
        new MutationObserver((_, obs) => {
          if (!document.querySelector("[data-unity-package]")) return;
          obs.disconnect();
          requestAnimationFrame(
            () => (window.__libraryPaint = performance.now()),
          );
        }).observe(document, { childList: true, subtree: true });
      });
      await page.goto(`${libraryHost.url}/packages/unity-packages`);
      await page.waitForFunction(
        () => window.__libraryPaint !== undefined,
        null,
        { timeout: 120000 },
      );
      libraryPaints.push(await page.evaluate(() => window.__libraryPaint));
      // The page's own share: from the library's answer to the list painted.
      libraryShares.push(
        await page.evaluate(
          () =>
            window.__libraryPaint -
            (performance
              .getEntriesByType("resource")
              .find((e) => e.name.includes("/__ipc/unity_package_library_list"))
              ?.responseEnd ?? NaN),
        ),
      );
      // One keystroke in the search ("Package 0001" and its ten neighbours stay) to the frame that shows the filtered list.
      await page.fill(
        'input[placeholder="Search Unity Packages…"]',
        "Package 000",
      );
      await page.waitForFunction(
        () => document.querySelectorAll("[data-unity-package]").length === 10,
      );
      searches.push(
        await page.evaluate(async () => {
          const input = document.querySelector(
            'input[placeholder="Search Unity Packages…"]',
          );
          const setter = Object.getOwnPropertyDescriptor(
            HTMLInputElement.prototype,
            "value",
          ).set;
          const started = performance.now();
          setter.call(input, "Package 0001");
          input.dispatchEvent(new Event("input", { bubbles: true }));
          await new Promise((res) => {
            const check = () =>
              document.querySelectorAll("[data-unity-package]").length === 1
                ? res()
                : requestAnimationFrame(check);
            check();
          });
          await new Promise((res) => requestAnimationFrame(() => res()));
          return performance.now() - started;
        }),
      );
      await page.close();
    }
  } finally {
    await browser.close();
    libraryHost.stop();
  }
  console.log(
    `/packages/unity-packages with ${ITEMS} items, navigation start to the list painted (${libraryPaints.length} loads): ${summary(libraryPaints)}`,
  );
  console.log(
    `/packages/unity-packages with ${ITEMS} items, the library's answer to the list painted: ${summary(libraryShares)}`,
  );
  console.log(
    `/packages/unity-packages with ${ITEMS} items, a search keystroke to the filtered list (${searches.length} runs): ${summary(searches)}`,
  );
}

// ---- the three views with 2,000 projects, and the Activity panel with 5,000 lines ----

const AIM_PAINT = 1000;
const AIM_FRAME = 50;
const AIM_KEY = 50;
const AIM_MEDIAN_FRAME = 20;
const aim = (value, limit) =>
  `${ms(value)} (aim: within ${limit} ms${value > limit ? ", MISSED" : ""})`;

/** A host with `count` registered projects "Project 0000"…, sorted by name; `prepare` may add to the data folder. */
async function manyProjectsHost(count, prepare) {
  const paths = [];
  const host = await startHost(resolve(process.argv[2]), out, {
    prepare: async (data) => {
      const root = join(data, "Projects");
      mkdirSync(root, { recursive: true });
      writeFileSync(
        join(data, "settings.json"),
        JSON.stringify({ defaultProjectPath: root }),
      );
      for (let i = 0; i < count; i++) {
        const path = join(root, `Project ${String(i).padStart(4, "0")}`);
        writeUnityProject(path);
        paths.push(path);
      }
      await prepare?.(data, paths);
    },
  });
  const call = async (command, args = {}) => {
    const r = await fetch(`${host.url}/__ipc/${command}`, {
      method: "POST",
      body: JSON.stringify(args),
    });
    if (!r.ok) throw new Error(`${command}: ${await r.text()}`);
    return r.json();
  };
  if (
    (await call("environment_add_detected_projects", {
      projectPaths: paths,
    })) !== "Successful"
  )
    throw new Error("registering the projects failed");
  await call("environment_set_project_sorting", { sorting: "name" });
  return { host, call, paths };
}

/** Notes the first frame in which `selector` is on screen, as window.__painted (an init script; `selector` its argument). */
const notePaint = (selector) =>
  new MutationObserver((_, obs) => {
    if (!document.querySelector(selector)) return;
    obs.disconnect();
    requestAnimationFrame(() => (window.__painted = performance.now()));
  }).observe(document, { childList: true, subtree: true });

/**
 * The frames of one scroll of `selector` to its end, a viewport per frame
 * (`selector` or, when it does not scroll, its nearest ancestor that does):
 * their total, the longest, the median and the count over the frame aim.
 */
const scrollFrames = (page, selector) =>
  page.evaluate(
    async ([selector, limit]) => {
      let el = document.querySelector(selector);
      while (el && el.scrollHeight <= el.clientHeight + 1)
        el = el.parentElement;
      const started = performance.now();
      let last = started;
      const frames = [];
      while (el && el.scrollTop + el.clientHeight < el.scrollHeight - 1) {
        el.scrollTop += el.clientHeight;
        await new Promise((res) => requestAnimationFrame(() => res()));
        const now = performance.now();
        frames.push(now - last);
        last = now;
      }
      frames.sort((a, b) => a - b);
      return [
        performance.now() - started,
        frames[frames.length - 1] ?? 0,
        frames[frames.length >> 1] ?? 0,
        frames.filter((f) => f > limit).length,
        frames.length,
      ];
    },
    [selector, AIM_FRAME],
  );

/** The scrolls' line: each run's median frame and frames over the aim, the longest, against the aims. */
const scrollLine = (runs) => {
  const each = runs
    .map(
      ([, , median, over, count]) =>
        `${ms(median)} (${over} of ${count} over ${AIM_FRAME} ms)`,
    )
    .join(", ");
  const worstMedian = Math.max(...runs.map((r) => r[2]));
  const over = runs.reduce((n, r) => n + r[3], 0);
  const longest = Math.max(...runs.map((r) => r[1]));
  const missed = over > 0 || worstMedian >= AIM_MEDIAN_FRAME;
  return `median frame per run ${each}; longest ${ms(longest)} (aim: no frame over ${AIM_FRAME} ms, median under ${AIM_MEDIAN_FRAME} ms${missed ? ", MISSED" : ""})`;
};

/**
 * A change of the text of the input `selector` to `text`, to the frame in
 * which `rows` matches `count` elements (-1: more than one; without `rows`:
 * the input shows the text).
 */
const typed = (page, selector, text, rows, count) =>
  page.evaluate(
    async ([selector, text, rows, count]) => {
      const input = document.querySelector(selector);
      const setter = Object.getOwnPropertyDescriptor(
        HTMLInputElement.prototype,
        "value",
      ).set;
      const done = () =>
        rows
          ? count < 0
            ? document.querySelectorAll(rows).length > 1
            : document.querySelectorAll(rows).length === count
          : input.value === text;
      const started = performance.now();
      setter.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await new Promise((res) => {
        const poll = () => (done() ? res() : requestAnimationFrame(poll));
        poll();
      });
      await new Promise((res) => requestAnimationFrame(() => res()));
      return performance.now() - started;
    },
    [selector, text, rows ?? null, count ?? 0],
  );

if (runs("views")) {
  const PROJECTS = 2000;
  const { host, call } = await manyProjectsHost(PROJECTS);
  browser = await startBrowser();
  const VIEWS = {
    List: "[data-view=List]",
    Grid: "[data-view=Grid] > div.overflow-auto",
    Library: "[data-view=Library] [aria-label=Projects]",
  };
  try {
    const modes = process.env.WEB_BENCH_VIEWS?.split(",");
    for (const [mode, scroller] of Object.entries(VIEWS)) {
      if (modes && !modes.includes(mode)) continue;
      await call("environment_set_project_view_mode", {
        projectViewMode: mode,
      });
      const paints = [];
      const keys = [];
      const arrows = [];
      const arrowFrames = [];
      const scrolls = [];
      const frames = [];
      for (let i = 0; i < 3; i++) {
        const page = await browser.context.newPage();
        await page.addInitScript(
          notePaint,
          `[data-view=${mode}] [data-project]`,
        );
        await page.goto(`${host.url}/projects`);
        await page.waitForFunction(() => window.__painted !== undefined, null, {
          timeout: 300000,
        });
        paints.push(await page.evaluate(() => window.__painted));
        // The page settled: the host's start-up toast is not the list's work.
        await page
          .getByText("test host started")
          .waitFor({ timeout: 10000 })
          .catch(() => {});

        // One keystroke in the search, "Project 000" (ten projects) to "Project 0001" (one).
        const toggle = page.locator("[data-search-toggle]");
        if (await toggle.count()) await toggle.click();
        const search = 'input[placeholder="Search Unity…"]';
        await page.fill(search, "Project 000");
        await page.waitForFunction(
          (mode) =>
            document.querySelectorAll(`[data-view=${mode}] [data-project]`)
              .length === 10,
          mode,
        );
        keys.push(
          await typed(
            page,
            search,
            "Project 0001",
            `[data-view=${mode}] [data-project]`,
            1,
          ),
        );
        await page.fill(search, "");
        await page.waitForFunction(
          (mode) =>
            document.querySelectorAll(`[data-view=${mode}] [data-project]`)
              .length > 10,
          mode,
        );

        // 40 ArrowDown presses with the list focused (the Library moves its selection, the others scroll).
        await page.evaluate((scroller) => {
          const el = document.querySelector(scroller);
          if (el.tabIndex < 0) el.tabIndex = -1;
          el.focus();
          window.__frames = [];
          let last = performance.now();
          const tick = (now) => {
            window.__frames.push(now - last);
            last = now;
            if (!window.__stopFrames) requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        }, scroller);
        const started = Date.now();
        for (let k = 0; k < 40; k++) await page.keyboard.press("ArrowDown");
        await page.evaluate(
          () =>
            new Promise((res) =>
              requestAnimationFrame(() => requestAnimationFrame(() => res())),
            ),
        );
        arrows.push(Date.now() - started);
        arrowFrames.push(
          await page.evaluate(() => {
            window.__stopFrames = true;
            return Math.max(...window.__frames.slice(1));
          }),
        );

        const scrolled = await scrollFrames(page, scroller);
        scrolls.push(scrolled[0]);
        frames.push(scrolled);
        await page.close();
      }
      const worst = (list) => Math.max(...list);
      console.log(
        `/projects ${mode} with ${PROJECTS} projects, navigation start to the first row painted: ${summary(paints)}; worst ${aim(worst(paints), AIM_PAINT)}`,
      );
      console.log(
        `/projects ${mode} with ${PROJECTS} projects, one search keystroke to the filtered list: ${summary(keys)}; worst ${aim(worst(keys), AIM_KEY)}`,
      );
      console.log(
        `/projects ${mode} with ${PROJECTS} projects, 40 ArrowDown presses: ${summary(arrows)}; longest frame meanwhile ${aim(worst(arrowFrames), AIM_FRAME)}`,
      );
      console.log(
        `/projects ${mode} with ${PROJECTS} projects, scrolling to the end: ${summary(scrolls)}; ${scrollLine(frames)}`,
      );
    }
  } finally {
    await browser.close();
    host.stop();
  }
}

if (runs("activity")) {
  const LINES = 5000;
  const { host, call } = await manyProjectsHost(1, async (data, paths) => {
    // A log of an older version or another program: written whole, never trimmed by an append.
    const id = createHash("sha256").update(paths[0]).digest("hex").slice(0, 32);
    const folder = join(data, "velmoth", "gui-logs", "Project Logs", id);
    mkdirSync(folder, { recursive: true });
    const now = Date.now();
    const lines = Array.from({ length: LINES }, (_, i) =>
      JSON.stringify({
        lineType: "activity",
        id: `a${i}`,
        at: now - (LINES - i) * 1000,
        source: "manual",
        kind: i % 3 ? "note" : "launch",
        message: `Update ${i}: changed the avatar's materials and checked the build`,
        path: null,
      }),
    );
    writeFileSync(join(folder, "log.ndjson"), lines.join("\n") + "\n");
  });
  await call("environment_set_project_view_mode", {
    projectViewMode: "Library",
  });
  browser = await startBrowser();
  const opens = [];
  const keys = [];
  try {
    for (let i = 0; i < 3; i++) {
      const page = await browser.context.newPage();
      await page.addInitScript(
        notePaint,
        "[data-activity-panel] [data-activity-entry]",
      );
      await page.goto(`${host.url}/projects`);
      await page.waitForFunction(() => window.__painted !== undefined, null, {
        timeout: 300000,
      });
      const [painted, asked] = await page.evaluate(() => [
        window.__painted,
        performance
          .getEntriesByType("resource")
          .find((e) => e.name.includes("/__ipc/project_logs_get"))
          ?.responseEnd ?? NaN,
      ]);
      opens.push(painted - asked);
      await page
        .getByText("test host started")
        .waitFor({ timeout: 10000 })
        .catch(() => {});
      const input = "[data-activity-panel] input[aria-label='New update']";
      keys.push(await typed(page, input, "a"));
      await page.close();
    }
  } finally {
    await browser.close();
    host.stop();
  }
  console.log(
    `Activity panel with ${LINES} lines, the log's answer to the first entries painted: ${summary(opens)}; worst ${aim(Math.max(...opens), AIM_PAINT)}`,
  );
  console.log(
    `Activity panel with ${LINES} lines, one key in its field to the next frame: ${summary(keys)}; worst ${aim(Math.max(...keys), AIM_KEY)}`,
  );
}

// ---- the log page with 3,000 entries sent as "log" events ----

if (runs("log")) {
  const ENTRIES = 3000;
  const AIM_LOG_KEY = 100;
  const LAST = `bench ${ENTRIES - 1}`;
  const send = (host, i) =>
    fetch(`${host.url}/__test/event/log`, {
      method: "POST",
      body: JSON.stringify({
        time: new Date().toISOString(),
        level: i % 4 ? "Info" : "Debug",
        target: i % 5 ? "orvandel::bench" : "velmoth_vpm::bench",
        message: `bench ${i}${i % 10 ? "" : "\nwith a second line\nand a third"}`,
        gui_toast: null,
        project_path: i % 7 ? null : `/bench/Project ${i}`,
      }),
    }).then((r) => {
      if (r.status !== 204) throw new Error(`event ${i}: ${r.status}`);
    });
  browser = await startBrowser();
  const totals = [];
  const shares = [];
  const keys = [];
  try {
    // A host per run: a new page hears every "log" event its host has sent.
    for (let run = 0; run < 3; run++) {
      const host = await startHost(resolve(process.argv[2]), out);
      try {
        const page = await browser.context.newPage();
        await page.goto(`${host.url}/log`);
        await page
          .locator("[data-log-row]")
          .first()
          .waitFor({ timeout: 60000 });
        await page
          .getByText("test host started")
          .first()
          .waitFor({ timeout: 10000 })
          .catch(() => {});
        // Notes the frame in which the last entry is the last row on screen.
        await page.evaluate((last) => {
          new MutationObserver((_, obs) => {
            const rows = document.querySelectorAll("[data-log-row]");
            if (!rows[rows.length - 1]?.textContent.includes(last)) return;
            obs.disconnect();
            requestAnimationFrame(
              () => (window.__lastPainted = performance.now()),
            );
          }).observe(document.querySelector("[data-log-list]"), {
            childList: true,
            subtree: true,
          });
        }, LAST);
        const started = await page.evaluate(() => performance.now());
        // Sixteen requests at a time, then the last entry.
        let next = 0;
        await Promise.all(
          Array.from({ length: 16 }, async () => {
            while (next < ENTRIES - 1) await send(host, next++);
          }),
        );
        await send(host, ENTRIES - 1);
        const sent = await page.evaluate(() => performance.now());
        await page.waitForFunction(
          () => window.__lastPainted !== undefined,
          null,
          { timeout: 120000 },
        );
        const painted = await page.evaluate(() => window.__lastPainted);
        totals.push(painted - started);
        shares.push(Math.max(0, painted - sent));
        // One keystroke: "bench 299" (eleven entries) to "bench 2999" (one).
        const input = "[data-page=log] input[type=search]";
        await typed(page, input, "bench 299", "[data-log-row]", 11);
        keys.push(await typed(page, input, LAST, "[data-log-row]", 1));
        await page.close();
      } finally {
        host.stop();
      }
    }
  } finally {
    await browser.close();
  }
  console.log(
    `log page, ${ENTRIES} entries sent as events, the first sent to the last painted: ${summary(totals)}; the last sent to it painted: ${summary(shares)}`,
  );
  console.log(
    `log page with ${ENTRIES} entries, one search keystroke to the filtered list: ${summary(keys)}; worst ${aim(Math.max(...keys), AIM_LOG_KEY)}`,
  );
}

// ---- the Blender build browser with 3,000 builds ----

if (runs("blender")) {
  const BUILDS = 3000;
  const AIM_BLENDER_KEY = 100;
  const CHANNELS = ["Stable", "Daily", "Experimental", "Bforartists", "UPBGE"];
  const builds = Array.from({ length: BUILDS }, (_, i) => ({
    channel: CHANNELS[i % CHANNELS.length],
    version: `${2 + (i % 3)}.${Math.floor(i / 100) % 10}.${i % 100}`,
    url: `https://127.0.0.1:1/b${i}.tar.xz`,
    size: 300_000_000 + i,
    folder: `build-${String(i).padStart(4, "0")}`,
    branch: i % 2 ? `branch-${i}` : null,
    uploadedAt: 1_700_000_000 + i * 60,
  }));
  const host = await startHost(resolve(process.argv[2]), out);
  browser = await startBrowser();
  const keys = [];
  try {
    const scripted = await fetch(
      `${host.url}/__test/answer/blender_versions_available`,
      { method: "POST", body: JSON.stringify(builds) },
    );
    if (scripted.status !== 204)
      throw new Error("scripting the build list failed");
    const page = await browser.context.newPage();
    await page.goto(`${host.url}/installs?tab=blender&channel=All`);
    await page.locator("[data-build]").first().waitFor({ timeout: 60000 });
    const input = "[data-blender-browser] input[type=search]";
    // One keystroke: "branch-299" (the builds 299 and 2991-2999 with a
    // branch, six rows) to "branch-2999" (one).
    for (let run = 0; run < 7; run++) {
      await typed(page, input, "branch-299", "[data-build]", 6);
      keys.push(await typed(page, input, "branch-2999", "[data-build]", 1));
    }
    await page.close();
  } finally {
    await browser.close();
    host.stop();
  }
  console.log(
    `Blender build browser with ${BUILDS} builds, one search keystroke to the filtered table painted (${keys.length} runs): ${summary(keys)}; ${aim(keys.sort((a, b) => a - b)[keys.length >> 1], AIM_BLENDER_KEY)} for the median`,
  );
}

if (runs("templates")) await blenderTemplatesBench();
if (runs("repositories")) await repositoriesBench();
if (runs("catalog")) await catalogBench();

// The package table is the last part.
if (!runs("table")) process.exit(0);

await packageTableBench();

// ---- the package table with 3,000 packages ----

async function packageTableBench() {
  const PACKAGES = 3000;
  const stat = (list) => {
    const s = [...list].sort((a, b) => a - b);
    const f = (v) => `${v.toFixed(1)} ms`;
    return `median ${f(s[s.length >> 1])}, min ${f(s[0])}, max ${f(s[s.length - 1])}`;
  };
  let projectPath;
  const table = await startHost(resolve(process.argv[2]), out, {
    prepare: async (data) => {
      const root = join(data, "Projects");
      mkdirSync(join(data, "Repos"), { recursive: true });
      const repo = {
        name: "Bench Repo",
        id: "com.example.bench",
        author: "Bench",
        packages: {},
      };
      for (let i = 0; i < PACKAGES; i++) {
        const name = `com.example.bench.p${String(i).padStart(4, "0")}`;
        const version = {
          name,
          version: "1.0.0",
          displayName: `Bench Package ${i}`,
          url: "http://127.0.0.1:9/none.zip",
          zipSHA256: "00",
        };
        repo.packages[name] = { versions: { "1.0.0": version } };
      }
      const localPath = join(data, "Repos", "bench.json");
      writeFileSync(localPath, JSON.stringify({ repo }));
      mkdirSync(join(data, "velmoth"), { recursive: true });
      writeFileSync(
        join(data, "velmoth", "settings.json"),
        JSON.stringify({
          ignoreOfficialRepository: true,
          ignoreCuratedRepository: true,
        }),
      );
      writeFileSync(
        join(data, "settings.json"),
        JSON.stringify({
          defaultProjectPath: root,
          userRepos: [
            { localPath, name: "Bench Repo", id: "com.example.bench" },
          ],
        }),
      );
      projectPath = join(root, "Bench");
      writeUnityProject(projectPath);
    },
  });
  await fetch(`${table.url}/__ipc/environment_add_detected_projects`, {
    method: "POST",
    body: JSON.stringify({ projectPaths: [projectPath] }),
  });
  const browser = await startBrowser();
  const tablePaints = [];
  const tableShares = [];
  const answers = [];
  const scrolls = [];
  const longestFrames = [];
  const medianFrames = [];
  try {
    for (let i = 0; i < 3; i++) {
      const page = await browser.context.newPage();
      // The "Repository" section open, and the first frame with rows of the table on screen noted.
      await page.addInitScript((key) => {
        localStorage.setItem(key, "true");
        new MutationObserver((_, obs) => {
          if (
            !document.querySelector("[data-package-table] [data-package-row]")
          )
            return;
          obs.disconnect();
          requestAnimationFrame(
            () => (window.__tablePaint = performance.now()),
          );
        }).observe(document, { childList: true, subtree: true });
      }, `orvandel-persisted-manage-open-not-added-${projectPath}`);
      await page.goto(
        `${table.url}/projects/manage?projectPath=${encodeURIComponent(projectPath)}`,
      );
      await page.waitForFunction(
        () => window.__tablePaint !== undefined,
        null,
        {
          timeout: 120000,
        },
      );
      // The native share: the longest of the two answers the rows are built from; the page's own
      // share: from the later of them to the table painted.
      const [paint, answered, longestAnswer] = await page.evaluate(() => {
        const calls = performance
          .getEntriesByType("resource")
          .filter((e) =>
            /\/__ipc\/(environment_packages|project_details)$/.test(e.name),
          );
        return [
          window.__tablePaint,
          Math.max(...calls.map((e) => e.responseEnd)),
          Math.max(...calls.map((e) => e.responseEnd - e.startTime)),
        ];
      });
      tablePaints.push(paint);
      tableShares.push(paint - answered);
      answers.push(longestAnswer);
      // The page settled first: the host's start-up warning toast (and its sound) is not the table's work.
      await page
        .locator("[data-page=projectManage]:not([data-loading])")
        .waitFor();
      await page
        .getByText("test host started")
        .waitFor({ timeout: 10000 })
        .catch(() => {});
      await page.waitForTimeout(500);
      // One scroll through the table, a viewport per frame, with the longest and the median frame.
      const [total, frames] = await page.evaluate(async () => {
        const el = document.querySelector("[data-package-table]");
        const started = performance.now();
        let last = started;
        const frames = [];
        while (el.scrollTop + el.clientHeight < el.scrollHeight - 1) {
          el.scrollTop += el.clientHeight;
          await new Promise((res) => requestAnimationFrame(() => res()));
          const now = performance.now();
          frames.push(now - last);
          last = now;
        }
        return [performance.now() - started, frames.sort((a, b) => a - b)];
      });
      scrolls.push(total);
      longestFrames.push(frames[frames.length - 1]);
      medianFrames.push(frames[frames.length >> 1]);
      await page.close();
    }
  } finally {
    await browser.close();
    table.stop();
  }
  console.log(
    `package table with ${PACKAGES} packages, navigation start to the table painted (${tablePaints.length} loads): ${stat(tablePaints)}`,
  );
  console.log(
    `package table with ${PACKAGES} packages, the package list and project details answers (longest): ${stat(answers)}; the later answer to the table painted: ${stat(tableShares)}`,
  );
  console.log(
    `package table with ${PACKAGES} packages, one scroll through (${scrolls.length} runs): ${stat(scrolls)}; longest frame ${stat(longestFrames)}; median frame ${stat(medianFrames)}`,
  );
}

// ---- the catalog page ----

/**
 * A catalog shaped like the real one: 200 repositories of 1 to 40 packages
 * (about 2,000 in all), each package with a few to a few hundred versions,
 * descriptions of a sentence or two, a Unity line on most, a licence on half.
 */
function realShapedCatalog() {
  let seed = 20240611;
  const rand = () =>
    (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const words = [
    "avatar",
    "shader",
    "tool",
    "world",
    "script",
    "physics",
    "menu",
    "toon",
    "prefab",
    "audio",
    "light",
    "mirror",
    "camera",
    "editor",
  ];
  const word = () => words[Math.floor(rand() * words.length)];
  const packages = [];
  for (let r = 0; r < 200; r++) {
    const vendor = `vendor${String(r).padStart(3, "0")}`;
    const count = 1 + Math.floor(rand() * rand() * 40);
    for (let p = 0; p < count; p++) {
      const name = `com.${vendor}.${word()}-${word()}-${p}`;
      const versions = 3 + Math.floor(rand() * rand() * rand() * 300);
      const meta = {
        displayName: `${word()[0].toUpperCase()}${word().slice(1)} ${word()} ${p}`,
        description: `A ${word()} ${word()} for ${word()} projects. Works with the ${word()} ${word()}.`,
        author: { name: `Author ${vendor}` },
        unity: rand() < 0.8 ? (rand() < 0.7 ? "2022.3" : "2019.4") : undefined,
        license: rand() < 0.5 ? "MIT" : undefined,
        dependencies:
          rand() < 0.3 ? { "com.viroze.base": ">=3.0.0" } : undefined,
      };
      const doc = { versions: {} };
      for (let v = 0; v < versions; v++) {
        const version = `${Math.floor(v / 100)}.${Math.floor(v / 10) % 10}.${v % 10}`;
        doc.versions[version] = { name, version, ...meta };
      }
      packages.push([name, doc]);
    }
  }
  return { packages: Object.fromEntries(packages) };
}

async function catalogBench() {
  const AIM_CARDS = 300;
  const services = await startCatalogServices({
    indexes: { real: realShapedCatalog(), large: indexOf(largeCatalog(20000)) },
  });
  const cards = "[data-catalog-list] [data-package]";
  try {
    for (const variant of ["real", "large"]) {
      const host = await startHost(resolve(process.argv[2]), out, {
        args: services.hostArgs(variant),
        config: { catalogRiskAcknowledged: true },
      });
      const call = async (command, args = {}) => {
        const r = await fetch(`${host.url}/__ipc/${command}`, {
          method: "POST",
          body: JSON.stringify(args),
        });
        if (!r.ok) throw new Error(`${command}: ${await r.text()}`);
        return r.json();
      };
      // Built once: the page is answered from the stored catalog, as on every later start.
      const built = await call("catalog_fetch", { force: true });
      const size = built.packages.length;
      const tagged = built.packages[Math.floor(size / 2)];
      const query = tagged.id.toLowerCase();
      const matches = built.packages.filter((p) =>
        [p.display_name, p.id, p.description, p.author]
          .join("\n")
          .toLowerCase()
          .includes(query),
      ).length;
      await call("environment_set_package_tags", {
        packageId: tagged.id,
        tags: ["Bench"],
      });
      const b = await startBrowser();
      const paints = [];
      const keys = [];
      const unity = [];
      const tags = [];
      const frames = [];
      try {
        for (let i = 0; i < 3; i++) {
          const page = await b.context.newPage();
          // The start-up toast's sound decodes on the page's thread: muted, it is not counted as the page's work.
          await page.addInitScript(() =>
            localStorage.setItem("orvandel-persisted-sounds-muted", "true"),
          );
          await page.addInitScript(notePaint, cards);
          await page.goto(`${host.url}/catalog`);
          await page.waitForFunction(
            () => window.__painted !== undefined,
            null,
            {
              timeout: 120000,
            },
          );
          paints.push(
            await page.evaluate(() => {
              const answer = performance
                .getEntriesByType("resource")
                .filter((e) => e.name.endsWith("/__ipc/catalog_fetch_swr"))
                .map((e) => e.responseEnd);
              return window.__painted - Math.min(...answer);
            }),
          );
          await page
            .getByText("test host started")
            .waitFor({ timeout: 10000 })
            .catch(() => {});
          // A keystroke that leaves one card, and back to the whole list (not counted).
          for (let k = 0; k < 7 && keys.length < 20; k++) {
            keys.push(
              await typed(
                page,
                "[data-page=catalog] input[type=search]",
                tagged.id,
                cards,
                matches,
              ),
            );
            await typed(page, "[data-page=catalog] input[type=search]", "");
            await page.waitForFunction(
              (sel) => document.querySelectorAll(sel).length > 1,
              cards,
            );
          }
          // A filter change to the frame with the new count.
          const filtered = (action) =>
            page.evaluate(async (action) => {
              const count = document.querySelector("[data-catalog-count]");
              const before = count.textContent;
              const started = performance.now();
              if (action === "tag")
                document.querySelector('[data-tag-filter="Bench"]').click();
              else {
                const select = document.querySelector(
                  'select[aria-label="Unity filter"]',
                );
                const setter = Object.getOwnPropertyDescriptor(
                  HTMLSelectElement.prototype,
                  "value",
                ).set;
                setter.call(select, select.value === "all" ? "none" : "all");
                select.dispatchEvent(new Event("change", { bubbles: true }));
              }
              await new Promise((res) => {
                const poll = () =>
                  count.textContent !== before
                    ? res()
                    : requestAnimationFrame(poll);
                poll();
              });
              await new Promise((res) => requestAnimationFrame(() => res()));
              return performance.now() - started;
            }, action);
          unity.push(await filtered("unity"));
          await filtered("unity");
          tags.push(await filtered("tag"));
          await filtered("tag");
          frames.push(await scrollFrames(page, "[data-catalog-scroll]"));
          await page.close();
        }
      } finally {
        await b.close();
        host.stop();
      }
      const median = (list) =>
        [...list].sort((x, y) => x - y)[list.length >> 1];
      const label = `/catalog with ${size} packages`;
      const large = variant === "large";
      console.log(
        `${label}, the catalog answer to the first cards painted (${paints.length} loads): ${summary(paints)}${large ? `; median ${aim(median(paints), AIM_CARDS)}` : ""}`,
      );
      console.log(
        `${label}, a search keystroke to the updated list (${keys.length} runs): ${summary(keys)}${large ? `; median ${aim(median(keys), AIM_KEY)}` : ""}`,
      );
      console.log(
        `${label}, a Unity line filter (${unity.length} runs): ${summary(unity)}; a tag filter: ${summary(tags)}${large ? `; medians ${aim(median(unity), AIM_KEY)}, ${aim(median(tags), AIM_KEY)}` : ""}`,
      );
      console.log(
        `${label}, scrolling to the end (${frames.length} runs): ${large ? scrollLine(frames) : `longest frame ${summary(frames.map((f) => f[1]))}`}`,
      );
    }
  } finally {
    await services.close();
  }
}

// ---- long lists of the resources area and the catalog's Repositories tab ----

/**
 * Three fresh loads of `path` on `host`, each with: navigation start to the
 * first `rows` painted, a search keystroke from the whole list to one
 * row (`one`) and one back to the whole list, and a scroll to the end; `init`
 * runs first in each page. Prints them against the aims under `label`.
 */
async function longListBench({ host, path, rows, search, one, label, init }) {
  const b = await startBrowser();
  const paints = [];
  const keys = [];
  const scrolls = [];
  try {
    for (let i = 0; i < 3; i++) {
      const page = await b.context.newPage();
      await page.addInitScript(() =>
        localStorage.setItem("orvandel-persisted-sounds-muted", "true"),
      );
      if (init) await page.addInitScript(init);
      await page.addInitScript(notePaint, rows);
      await page.goto(`${host.url}${path}`);
      await page.waitForFunction(() => window.__painted !== undefined, null, {
        timeout: 300000,
      });
      paints.push(await page.evaluate(() => window.__painted));
      await page
        .getByText("test host started")
        .waitFor({ timeout: 10000 })
        .catch(() => {});
      for (let k = 0; k < 3; k++) {
        keys.push(await typed(page, search, one, rows, 1));
        keys.push(await typed(page, search, "", rows, -1));
      }
      scrolls.push(await scrollFrames(page, rows));
      await page.close();
    }
  } finally {
    await b.close();
  }
  const median = (list) => [...list].sort((x, y) => x - y)[list.length >> 1];
  console.log(
    `${label}, navigation start to the first row painted: ${summary(paints)}; worst ${aim(Math.max(...paints), AIM_PAINT)}`,
  );
  console.log(
    `${label}, a search keystroke to one row and back to the whole list (${keys.length} runs): ${summary(keys)}; median ${aim(median(keys), AIM_KEY)}`,
  );
  console.log(`${label}, scrolling to the end: ${scrollLine(scrolls)}`);
}

async function blenderTemplatesBench() {
  for (const count of [2000, 20000]) {
    const name = (i) => `Template ${String(i).padStart(5, "0")}`;
    const host = await startHost(resolve(process.argv[2]), out, {
      prepare: async (data) => {
        mkdirSync(join(data, "velmoth"), { recursive: true });
        const templates = Array.from({ length: count }, (_, i) => ({
          id: `t-${i}`,
          name: name(i),
          snapshot: {
            themeId: i % 2 ? "dusk" : null,
            launchArgs: i % 3 ? null : "--debug",
            startupScripts: i % 5 ? [] : ["/s/a.py"],
          },
          createdAt: 1767600000000 + i * 1000,
        }));
        writeFileSync(
          join(data, "velmoth", "blender-templates.json"),
          JSON.stringify(templates),
        );
      },
    });
    try {
      await longListBench({
        host,
        path: "/packages/blender-templates",
        rows: "[data-template]",
        search: 'input[placeholder="Search templates…"]',
        one: name(count >> 1),
        label: `/packages/blender-templates with ${count} templates`,
      });
    } finally {
      host.stop();
    }
  }
}

async function repositoriesBench() {
  const REPOSITORIES = 3000;
  const services = await startCatalogServices({
    repositoryCounts: { many: REPOSITORIES },
  });
  try {
    const host = await startHost(resolve(process.argv[2]), out, {
      args: services.hostArgs("many"),
      config: { catalogRiskAcknowledged: true },
    });
    try {
      const r = await fetch(`${host.url}/__ipc/catalog_fetch`, {
        method: "POST",
        body: JSON.stringify({ force: true }),
      });
      if (!r.ok) throw new Error(`catalog_fetch: ${await r.text()}`);
      const built = await r.json();
      const count = built.repositories?.length ?? 0;
      for (const mode of ["List", "Grid"]) {
        await longListBench({
          host,
          path: "/catalog",
          rows: "[data-repository]",
          search: "[data-page=catalog] input[type=search]",
          one: "com.example.many.r01500",
          label: `/catalog Repositories tab (${mode}) with ${count} repositories`,
          init: `localStorage.setItem("orvandel-persisted-catalog-tab", "repositories"); localStorage.setItem("orvandel-view-mode-catalog", "${mode}");`,
        });
      }
    } finally {
      host.stop();
    }
  } finally {
    await services.close();
  }
}
