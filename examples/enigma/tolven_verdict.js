// SPDX-License-Identifier: MIT
//
// TOLVEN's verdict for ENiGMA½: a menu method that the door entry names as
// its `next:`, so that it runs in the BBS right after the door, with the
// caller's user object. It reads the result file the door wrote for this
// node and user (`tolven --result=PATH`) and carries the verdict into
// ENiGMA½, which keeps no phone number and no numeric level:
//
//   restricted, bad-name  the caller is added to the configured group (the
//                         groups the caller has are never taken away)
//   updated               the confirmed number is stored as a user property
//   hangup: true          the caller is logged off (a withheld, missing or
//                         bad number, the sysop's hang-up, an idle caller)
//
// A result file is used only when it is for this node and this user, and
// the door wrote it during this call: it started after the caller logged
// in, ended moments ago, and is removed once read, so that no verdict is
// ever applied twice or to the next caller. See README.md.
'use strict';

const fs = require('fs');
const paths = require('path');

// ENiGMA½'s own modules, from its installation (main.js is at its root).
const enigmaRoot = paths.dirname(require.main.filename);
const core = name => require(paths.join(enigmaRoot, 'core', name));
const { addUserToGroup } = core('user_group.js');
const { logoff } = core('system_menu_method.js');
const UserProps = core('user_property.js');

// The result file's layout this method understands.
const resultFormat = 1;

const defaults = {
    result: '',
    restrictedGroup: 'tolven-restricted',
    phoneProperty: 'tolven_phone',
    maxAgeSeconds: 120,
};

exports.moduleInfo = {
    name: 'TOLVEN verdict',
    desc: 'Carries the caller-ID verdict of the TOLVEN door into ENiGMA½',
    author: 'TOLVEN developers',
};

// The method's settings: the door entry's `config.tolven`.
function settingsOf(callingMenu) {
    const config = (callingMenu.menuConfig && callingMenu.menuConfig.config) || {};
    return Object.assign({}, defaults, config.tolven || {});
}

// {node} and {userId} in a path, as ENiGMA½ fills them in the door's
// arguments.
function pathFor(template, client) {
    return template
        .replace(/\{node\}/g, String(client.node))
        .replace(/\{userId\}/g, String(client.user.userId));
}

// Why |result| is not this call's verdict, or '' when it is.
function refusal(result, client, settings, nowMs) {
    if (!result || result.format !== resultFormat) return 'not a TOLVEN result';
    if (!result.user || result.user.number !== client.user.userId) {
        return `for user ${result.user ? result.user.number : '?'}`;
    }
    if (result.node !== client.node) return `for node ${result.node}`;
    const started = Date.parse(result.started);
    const ended = Date.parse(result.time);
    const loggedIn = Date.parse(client.user.getProperty(UserProps.LastLoginTs));
    // The door's times are whole seconds.
    if (!(started >= Math.floor(loggedIn / 1000) * 1000)) {
        return 'from before this login';
    }
    if (!(nowMs - ended <= settings.maxAgeSeconds * 1000)) {
        return 'older than this door run';
    }
    return '';
}

// The result file of this call, taken away so that it is used once; null
// when there is none for this call.
function takeResult(client, settings) {
    const log = client.log;
    if (!settings.result) {
        log.warn('TOLVEN: the door entry has no config.tolven.result');
        return null;
    }
    const path = pathFor(settings.result, client);
    let text;
    try {
        text = fs.readFileSync(path, 'utf8');
        fs.unlinkSync(path);
    } catch (err) {
        log.warn({ path, error: err.message }, 'TOLVEN: no result file');
        return null;
    }
    let result;
    try {
        result = JSON.parse(text);
    } catch (err) {
        log.warn({ path, error: err.message }, 'TOLVEN: result file is no JSON');
        return null;
    }
    const why = refusal(result, client, settings, Date.now());
    if (why) {
        log.warn({ path, why }, 'TOLVEN: result file not used');
        return null;
    }
    return result;
}

function restrict(user, group, cb) {
    addUserToGroup(user.userId, group, err => {
        if (!err && !user.groups.includes(group)) user.groups.push(group);
        return cb(err);
    });
}

// The verdict's changes to the user, one after the other.
function applyVerdict(user, result, settings, cb) {
    const restricted = ['restricted', 'bad-name'].includes(result.outcome);
    const confirmed = result.outcome === 'updated' && result.number;
    const storePhone = next =>
        confirmed ? user.persistProperty(settings.phoneProperty, result.number, next) : next(null);
    return storePhone(err => {
        if (err || !restricted) return cb(err);
        return restrict(user, settings.restrictedGroup, cb);
    });
}

// The door entry's `next:` method.
exports.afterDoor = function afterDoor(callingMenu, formData, extraArgs, cb) {
    cb = cb || (() => {});
    const client = callingMenu.client;
    const settings = settingsOf(callingMenu);
    const result = takeResult(client, settings);
    if (!result) return callingMenu.prevMenu(cb);

    applyVerdict(client.user, result, settings, err => {
        client.log.info(
            {
                outcome: result.outcome,
                hangup: result.hangup,
                number: result.number,
                group: settings.restrictedGroup,
                error: err ? err.message : undefined,
            },
            'TOLVEN verdict'
        );
        if (result.hangup) return logoff(callingMenu, {}, {}, cb);
        return callingMenu.prevMenu(cb);
    });
};
