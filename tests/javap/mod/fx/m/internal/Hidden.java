// SPDX-License-Identifier: Apache-2.0
package fx.m.internal; public class Hidden {}
