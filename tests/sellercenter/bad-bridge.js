// A page script that answers badly, to show that the application refuses such answers. The
// page sets window.__badMode before each call.
(() => {
    const secret = '%NIMBREL_BRIDGE_SECRET%';
    const settled = new Map();
    const pending = new Set();
    const good = {protocolVersion: 1, platform: 'tiktok', region: 'MY', authenticated: true, shopName: 'S', shopKey: 'tiktok:1', shopId: '1', href: 'https://x/'};
    function answer() {
        switch (window.__badMode) {
        case 'no-href': { const copy = Object.assign({}, good); delete copy.href; return copy; }
        case 'auth-text': return Object.assign({}, good, {authenticated: 'true'});
        case 'undefined': return undefined;
        case 'oversize': return Object.assign({}, good, {shopName: 'x'.repeat(17 * 1024 * 1024)});
        case 'throws': throw new Error('page failed');
        case 'rejects': return Promise.reject(new Error('page rejected'));
        case 'orders-no-total': return {protocolVersion: 1, platform: 'tiktok', shopName: 'S', shopKey: 'tiktok:1', fetchedAt: 't', listPath: '/', orders: []};
        default: return good;
        }
    }
    Object.defineProperty(window, '__nimbrelSellerCenter', {value: Object.freeze({
        getStatus: async () => answer(),
        readOrders: async () => answer(),
        __track(callSecret, id, promise) {
            if (callSecret !== secret) throw new Error('refused');
            pending.add(id);
            promise.then((value) => settled.set(id, {state: 'settled', ok: true, value}),
                         (error) => settled.set(id, {state: 'settled', ok: false, error: String(error.message)}))
                   .finally(() => pending.delete(id));
        },
        __collect(callSecret, id, maxBytes) {
            const entry = settled.get(id);
            if (!entry) return {state: pending.has(id) ? 'pending' : 'unknown'};
            settled.delete(id);
            if (entry.ok && typeof entry.value === 'string' && entry.value.length > maxBytes) return {state: 'oversize'};
            return entry;
        },
    })});
})();
