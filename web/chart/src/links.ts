// Links the page shows that would open a new window (the chart library's attribution among them)
// follow in the page itself instead: the web view host sends an https link the user follows to
// the system browser, while it refuses every new window.
export function keepLinksInPage(doc: Document): void {
  doc.addEventListener(
    'click',
    (event) => {
      const target = event.target instanceof Element ? event.target.closest('a') : null;
      if (target && target.target && target.target !== '_self' && /^https:/i.test(target.href)) {
        target.target = '_self';
      }
    },
    true,
  );
}
