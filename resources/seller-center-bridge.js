// Nimbrel's seller-centre page script. It runs at document creation in every frame of a shop
// session's pages, in the application's own script world, and answers the application's three
// questions: the shop's status, the orders awaiting shipment and a remark update, and reads a
// buyer's remarks back where the order list shows them. The page shares
// the DOM and the origin with it, never its globals or built-ins, so page code can neither see nor
// call it; every call still carries the secret baked into this session's copy.
(() => {
    'use strict';
    if (Object.prototype.hasOwnProperty.call(window, '__nimbrelSellerCenter')) {
        return;
    }
    const secret = '%NIMBREL_BRIDGE_SECRET%';
    const protocolVersion = 1;
    // Taken at the start: a document's named elements may shadow its methods (a form named
    // "querySelector"), in every world.
    const realFetch = window.fetch.bind(window);
    const querySelector = Document.prototype.querySelector;
    const getAttribute = Element.prototype.getAttribute;
    const encoder = new TextEncoder();
    const freeze = Object.freeze;
    const defineProperty = Object.defineProperty;
    const jsonParse = JSON.parse;
    const jsonStringify = JSON.stringify;
    const NewAbortController = AbortController;

    const pendingCalls = new Set();
    const settledCalls = new Map();
    // Per call id of a remark write: 'checking' until its write request leaves, then 'sent'. A
    // call aborted while still checking wrote nothing.
    const writePhases = new Map();
    // Per call id: aborts the requests of a call the application stopped waiting for, so that the
    // engine never sends one of them again after that (it re-sends a request whose connection
    // closed before any answer byte).
    const abortControllers = new Map();

    function refuseUnlessApplication(argument) {
        if (!argument || typeof argument !== 'object' || argument.__nimbrelSecret !== secret) {
            throw new Error('Seller Center bridge: call refused');
        }
    }

    function text(value) {
        return typeof value === 'string' ? value : (value === undefined || value === null ? '' : String(value));
    }

    function callSignal(argument) {
        const callId = text(argument.__nimbrelCall);
        if (!callId) {
            return undefined;
        }
        const controller = new NewAbortController();
        abortControllers.set(callId, controller);
        return controller.signal;
    }

    async function getJson(path, options) {
        let response;
        try {
            response = await realFetch(path, Object.assign({credentials: 'same-origin', cache: 'no-store'}, options || {}));
        } catch (error) {
            // No answer byte came: the engine may have sent the request again on its own.
            const failed = new Error(text(error && error.message));
            failed.beforeAnswer = true;
            throw failed;
        }
        if (!response.ok) {
            const error = new Error('HTTP ' + response.status);
            error.status = response.status;
            throw error;
        }
        return jsonParse(await response.text());
    }

    // The application shows this text (its catalogs hold it): a seller centre that does not
    // answer is not a signed-out one.
    const unreachableText = 'Seller Center 暂时无法访问，请检查网络后重试';

    // True when the seller centre may have acted on a request whose answer never came in full.
    function answerLost(error) {
        return !(error && Number.isInteger(error.status));
    }

    async function readSession(signal) {
        try {
            return await getJson('/api/seller/session', {signal});
        } catch (error) {
            if (answerLost(error) || error.status >= 500) {
                throw new Error(unreachableText);
            }
            return {signedIn: false};
        }
    }

    function shopKeyOf(platform, session) {
        const shopId = text(session.shopId);
        return session.signedIn && shopId ? platform + ':' + shopId : '';
    }

    async function getStatus(argument) {
        refuseUnlessApplication(argument);
        const platform = text(argument.platform);
        const session = await readSession(callSignal(argument));
        return {
            protocolVersion,
            platform,
            region: session.signedIn ? text(session.region) : '',
            authenticated: session.signedIn === true,
            shopName: session.signedIn ? text(session.shopName) : '',
            shopKey: shopKeyOf(platform, session),
            shopId: session.signedIn ? text(session.shopId) : '',
            href: location.href,
        };
    }

    function listIsShown() {
        const list = querySelector.call(document, '[data-order-list]');
        return !!list && getAttribute.call(list, 'data-state') === 'ready';
    }

    function orderRecord(platform, order) {
        const items = Array.isArray(order.items) ? order.items : [];
        const record = {
            id: text(order.id),
            orderId: text(order.orderId),
            platform,
            createdAt: text(order.createdAt),
            paidAt: text(order.paidAt),
            buyerName: text(order.buyerName),
            receiverName: text(order.receiverName),
            receiverAddress: text(order.receiverAddress),
            status: text(order.status),
            amount: text(order.amount),
            amountSource: 'order-list',
            totalQuantity: Number.isInteger(order.totalQuantity) ? order.totalQuantity : 0,
            items: items.map((item) => ({
                id: text(item.id),
                name: text(item.name),
                spec: text(item.spec),
                quantity: text(item.quantity),
                unitPrice: text(item.unitPrice),
                imageUrl: text(item.imageUrl),
            })),
            sourceFields: ['api/orders'],
            receiverPhone: text(order.receiverPhone),
            region: text(order.region),
            shopId: text(order.shopId),
            buyerId: text(order.buyerId),
            currency: text(order.currency),
        };
        if (typeof order.buyerMessage === 'string') {
            record.buyerMessage = order.buyerMessage;
        }
        if (typeof order.sellerRemark === 'string') {
            record.sellerRemark = order.sellerRemark;
        }
        return record;
    }

    async function readOrders(argument) {
        refuseUnlessApplication(argument);
        const platform = text(argument.platform);
        const signal = callSignal(argument);
        const session = await readSession(signal);
        const snapshotOf = (shown) => ({
            protocolVersion,
            platform,
            authenticated: shown.signedIn === true,
            shopName: shown.signedIn ? text(shown.shopName) : '',
            shopKey: shopKeyOf(platform, shown),
            fetchedAt: new Date().toISOString(),
            total: 0,
            listPath: location.pathname,
            orders: [],
            region: shown.signedIn ? text(shown.region) : '',
            ready: false,
        });
        const snapshot = snapshotOf(session);
        if (!snapshot.authenticated || !listIsShown()) {
            return snapshot;
        }
        let orders;
        let total;
        try {
            const list = await getJson('/api/orders?status=awaiting_shipment', {signal});
            orders = (Array.isArray(list.orders) ? list.orders : []).map((order) => orderRecord(platform, order));
            total = Number.isInteger(list.total) ? list.total : orders.length;
        } catch (error) {
            snapshot.errorMessage = 'Seller Center 订单列表读取失败';
            return snapshot;
        }
        // The session and the list are two requests: a list read while the window changed shop
        // or login may be another shop's, so it counts only when the seller centre still answers
        // for the same shop afterwards; otherwise the snapshot says what the window shows now.
        const after = await readSession(signal);
        if (shopKeyOf(platform, after) !== snapshot.shopKey) {
            return snapshotOf(after);
        }
        snapshot.orders = orders;
        snapshot.total = total;
        snapshot.ready = true;
        return snapshot;
    }

    function remarkAnswer(body) {
        return {
            status: text(body.status),
            reason: text(body.reason),
            matchedOrders: Number.isInteger(body.matchedOrders) ? body.matchedOrders : 0,
            updatedOrders: Number.isInteger(body.updatedOrders) ? body.updatedOrders : 0,
        };
    }

    async function updateRemark(argument) {
        refuseUnlessApplication(argument);
        const buyer = text(argument.buyer).trim();
        if (!buyer) {
            // An empty buyer could match every order of the shop.
            return {status: 'failed', reason: 'empty buyer', matchedOrders: 0, updatedOrders: 0};
        }
        const remark = text(argument.remark);
        const signal = callSignal(argument);
        // The shop the run is bound to: a write goes out only while the seller centre still
        // answers for it, so a sign-out or another shop in this window stops the run before it.
        const boundShop = text(argument.shopKey);
        const callId = text(argument.__nimbrelCall);
        // The task of a write the seller centre took, kept by the application (a reload loses this
        // page's memory): only asking how that write ended, which writes nothing.
        const task = text(argument.taskId);
        const asked = task !== '';
        if (callId) {
            writePhases.set(callId, asked ? 'sent' : 'checking');
        }
        if (boundShop && !asked) {
            let session;
            try {
                session = await readSession(signal);
            } catch (error) {
                return {status: 'failed', reason: text(error && error.message), matchedOrders: 0, updatedOrders: 0};
            }
            if (session.signedIn !== true) {
                return {status: 'signed_out', reason: '', matchedOrders: 0, updatedOrders: 0};
            }
            if (shopKeyOf(text(argument.platform), session) !== boundShop) {
                // The shop the window answers for now: an earlier write may have reached it.
                return {status: 'shop_changed', reason: '', matchedOrders: 0, updatedOrders: 0, shownShop: text(session.shopName)};
            }
        }
        let body;
        try {
            if (callId) {
                writePhases.set(callId, 'sent');
            }
            if (asked) {
                // The write already went out: only ask how it ended.
                body = await getJson('/api/remark/task?id=' + encodeURIComponent(task), {signal});
            } else {
                body = await getJson('/api/remark', {
                    method: 'POST',
                    headers: {'Content-Type': 'application/json'},
                    body: jsonStringify({buyer, buyerName: text(argument.buyerName), remark}),
                    signal,
                });
            }
        } catch (error) {
            // Sent, but no whole answer came back: the remark may well be written. A 401 to the
            // write is the seller centre no longer knowing the login: nothing was written. Once
            // the seller centre took the write (it answered with a task), no refusal of a later
            // question undoes it: the outcome is unknown, and a 401 still ends the run.
            let status;
            if (answerLost(error)) {
                status = 'result_unknown';
            } else if (error.status === 401) {
                status = 'signed_out';
            } else {
                status = asked ? 'result_unknown' : 'failed';
            }
            const answer = {status, reason: text(error && error.message), matchedOrders: 0, updatedOrders: 0};
            if (asked) {
                answer.taken = true;
            }
            if (!asked && error && error.beforeAnswer === true) {
                answer.resendPossible = true;
            }
            return answer;
        }
        const answer = remarkAnswer(body);
        if (answer.status.toLowerCase() === 'waiting' && body.taskId) {
            answer.taskId = text(body.taskId);
        }
        return answer;
    }

    // The remarks of the buyer's orders as the order list shows them, in list order.
    async function readRemarks(argument) {
        refuseUnlessApplication(argument);
        const buyer = text(argument.buyer).trim();
        if (!buyer) {
            return {remarks: []};
        }
        const list = await getJson('/api/orders?status=awaiting_shipment', {signal: callSignal(argument)});
        const orders = Array.isArray(list.orders) ? list.orders : [];
        return {remarks: orders.filter((order) => text(order.buyerId) === buyer).map((order) => text(order.sellerRemark))};
    }

    function track(callSecret, callId, promise) {
        if (callSecret !== secret) {
            throw new Error('Seller Center bridge: call refused');
        }
        pendingCalls.add(callId);
        Promise.resolve(promise).then(
            // An aborted call is no longer pending: nobody collects its answer.
            (value) => pendingCalls.has(callId) && settledCalls.set(callId, {ok: true, value}),
            (error) => pendingCalls.has(callId)
                && settledCalls.set(callId, {ok: false, error: text(error && error.message !== undefined ? error.message : error)}),
        ).finally(() => {
            pendingCalls.delete(callId);
            abortControllers.delete(callId);
            writePhases.delete(callId);
        });
    }

    function abort(callSecret, callId) {
        if (callSecret !== secret) {
            throw new Error('Seller Center bridge: call refused');
        }
        const controller = abortControllers.get(callId);
        // A write still checking the shop sends nothing once aborted: its request never left.
        const unsent = writePhases.get(callId) === 'checking';
        abortControllers.delete(callId);
        pendingCalls.delete(callId);
        settledCalls.delete(callId);
        writePhases.delete(callId);
        if (controller) {
            controller.abort();
        }
        return unsent ? 'unsent' : !!controller;
    }

    function collect(callSecret, callId, maxBytes) {
        if (callSecret !== secret) {
            throw new Error('Seller Center bridge: call refused');
        }
        const settled = settledCalls.get(callId);
        if (!settled) {
            return {state: pendingCalls.has(callId) ? 'pending' : 'unknown'};
        }
        settledCalls.delete(callId);
        if (settled.ok && typeof settled.value === 'string'
            && (settled.value.length > maxBytes || encoder.encode(settled.value).length > maxBytes)) {
            return {state: 'oversize'};
        }
        return settled.ok ? {state: 'settled', ok: true, value: settled.value} : {state: 'settled', ok: false, error: settled.error};
    }

    defineProperty(window, '__nimbrelSellerCenter', {
        value: freeze({getStatus, readOrders, updateRemark, readRemarks, __track: track, __collect: collect, __abort: abort}),
        writable: false,
        enumerable: false,
        configurable: false,
    });
})();
