// Evaluated in a Facebook page over DevTools as "(" + this file + ").name(...arguments)".
// read() lists the live videos of the signed-in account and of the pages it manages;
// readConnection() says whether the page shows the account signed in and the video live;
// state() is the page state the browser driver polls. All three answer synchronously with plain
// objects, and the live and ended marks of readConnection() and state() follow the same rules.
({
  visible(element) {
    if (!element || element.getClientRects().length === 0) return false;
    return getComputedStyle(element).visibility !== "hidden";
  },
  status(element) {
    return this.visible(element) && !element.closest('[role="article"]');
  },
  ownTexts(element) {
    const texts = [];
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      if (parent && parent.closest('a, b, [role="link"]') && element.contains(parent.closest('a, b, [role="link"]'))) continue;
      texts.push(node.textContent.trim());
    }
    return texts;
  },
  headingMatches(pattern) {
    const headings = document.querySelectorAll('aside h2, [role="complementary"] h2');
    for (const heading of headings) {
      if (!this.status(heading)) continue;
      if (this.ownTexts(heading).some((text) => pattern.test(text))) return true;
    }
    return false;
  },
  player() {
    return Array.from(document.querySelectorAll('[role="group"][aria-label="Video player"]'));
  },
  marks() {
    const end = "(?:\\s|[.。—–-]|$)";
    let live = this.headingMatches(new RegExp("^(?:正在直播视频|is live now)" + end, "i"));
    if (!live) {
      for (const button of document.querySelectorAll('button, [role="button"]')) {
        if (!this.status(button)) continue;
        const text = button.textContent.trim();
        const label = button.getAttribute("aria-label");
        if (["直播画面", "Live video"].includes(text) || ["直播画面", "Live video"].includes(label)) { live = true; break; }
      }
    }
    const groups = this.player();
    if (!live) {
      for (const group of groups) {
        for (const span of group.querySelectorAll('span[dir="auto"]')) {
          if (this.status(span) && ["直播", "LIVE", "Live"].includes(span.textContent.trim())) { live = true; break; }
        }
      }
    }
    const endedText = /^(?:视频直播已结束|直播已结束|this live video has ended|live video ended)[.!。]?$/i;
    let ended = false;
    for (const group of groups) {
      for (const element of group.querySelectorAll("span, div")) {
        if (this.status(element) && endedText.test(element.textContent.trim())) { ended = true; break; }
      }
    }
    if (!ended && !live) ended = this.headingMatches(new RegExp("(?:进行了直播|was live)" + end, "i"));
    return { live, ended };
  },
  state() {
    const marks = this.marks();
    const canonical = document.querySelector('link[rel="canonical"]');
    const password = Array.from(document.querySelectorAll('input[type="password"]')).some((input) => this.visible(input));
    const signInPath = /^\/(?:login|login\.php|checkpoint|two_step_verification)(?:\/|$)/.test(location.pathname);
    return {
      url: location.href,
      documentID: performance.timeOrigin,
      readyState: document.readyState,
      canonical: canonical ? canonical.href : "",
      title: document.title.slice(0, 255),
      ua: navigator.userAgent,
      live: marks.live,
      ended: marks.ended,
      login: password || signInPath,
    };
  },
  readConnection(video, account, acting) {
    const marks = this.marks();
    const password = Array.from(document.querySelectorAll('input[type="password"]')).some((input) => this.visible(input));
    const authenticated = !password && account !== "" && document.readyState !== "loading";
    let state;
    if (marks.ended) state = "notLive";
    else if (marks.live) state = "live";
    return { authenticated, state, live: marks.live, ended: marks.ended };
  },
  // The page's own id: "/me/" stands for the account, "/<id>/" for a profile or page.
  pageOwner(account) {
    const parts = location.pathname.split("/").filter(Boolean);
    if (parts.length === 0) return null;
    if (parts[0] === "me") return account;
    if (parts[0] === "profile.php") return new URLSearchParams(location.search).get("id");
    if (parts[0] === "pages") return null;
    return parts[0];
  },
  read(account, acting, authority) {
    const known = {};
    for (const identity of (authority && authority.identities) || []) known[identity.id] = identity;
    const main = document.querySelector('[role="main"]');
    const recognized = document.readyState !== "loading" && !!main;
    const result = { recognized, accountID: account || null, actorID: acting || null, identities: [], rooms: [] };
    if (!recognized) return result;
    const owner = this.pageOwner(account);
    const heading = main.querySelector("h1");
    const ownerName = heading ? heading.textContent.trim() : "";
    if (owner === account) result.identities.push({ id: account, name: ownerName, kind: "user" });
    // The managed-pages list: every page link in the main region is a page the account manages.
    if (location.pathname.startsWith("/pages/")) {
      for (const link of main.querySelectorAll('a[href][data-page-id], a[href][aria-label][role="link"]')) {
        const id = link.getAttribute("data-page-id") || new URL(link.href).pathname.split("/").filter(Boolean)[0];
        if (id && !result.identities.some((identity) => identity.id === id))
          result.identities.push({ id, name: (link.getAttribute("aria-label") || link.textContent).trim(), kind: "page" });
      }
      return result;
    }
    // A live video's own page: the video is the owner's when the page shows it live.
    const watched = location.pathname === "/watch/" ? new URLSearchParams(location.search).get("v")
      : ((/\/videos\/(?:[^/]+\/)?([1-9][0-9]{4,30})\/?$/.exec(location.pathname) || [])[1] || null);
    if (watched) {
      const ownerLink = main.querySelector("a[data-owner-id]");
      const videoOwner = ownerLink ? ownerLink.getAttribute("data-owner-id") : null;
      if (videoOwner && this.marks().live) {
        const kind = videoOwner === account ? "user" : (known[videoOwner] ? known[videoOwner].kind : "page");
        result.rooms.push({ id: watched, ownerID: videoOwner, ownerName: ownerLink.textContent.trim(), kind,
          title: document.title.trim(), accountID: account });
      }
      return result;
    }
    if (!owner) return result;
    const ownerKind = owner === account ? "user" : (known[owner] ? known[owner].kind : "page");
    if (owner !== account && !result.identities.some((identity) => identity.id === owner))
      result.identities.push({ id: owner, name: ownerName, kind: ownerKind });
    // A live video on the owner's page: a link to one of its videos that carries a live badge.
    for (const link of main.querySelectorAll('a[href*="/videos/"]')) {
      const match = /\/videos\/(?:[^/]+\/)?([1-9][0-9]{4,30})\/?$/.exec(new URL(link.href).pathname);
      if (!match) continue;
      const card = link.closest('[role="article"]') || link;
      const badge = Array.from(card.querySelectorAll("span")).some((span) => ["LIVE", "Live", "直播"].includes(span.textContent.trim()));
      if (!badge || result.rooms.some((room) => room.id === match[1])) continue;
      result.rooms.push({
        id: match[1], ownerID: owner, ownerName, kind: ownerKind,
        title: (link.getAttribute("aria-label") || link.textContent).trim(), accountID: account,
      });
    }
    return result;
  },
})
